// libjpeg reports errors by longjmp: each setjmp below sits in a function that
// owns no object with a destructor, and all state lives in a struct that
// outlives the jump.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/assets/image_codec.hpp"

namespace marlinde {
namespace {

constexpr int kJpegQuality = 85;

// `manager` must stay the first member: libjpeg hands back only a pointer to it, and the error
// handler casts that to the whole struct.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error handler does not return. The message is formatted before the
// jump, into storage that survives it.
void on_jpeg_error(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Replaces the default handler, which prints to stderr.
void drop_jpeg_message(j_common_ptr) {}

void install_errors(JpegErrors& errors) {
    // Fills in all the default handlers, so it must come before the two overrides.
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_jpeg_error;
    errors.manager.output_message = drop_jpeg_message;
    errors.message[0] = '\0';
}

// Lives in the frame of read_jpeg, as do the image and scratch buffer it points to, so all of it
// stays valid after a jump. `created` tells whether there is a decompressor to destroy, and a
// nonzero `needed` tells a refusal for size from a libjpeg error.
struct JpegReadState {
    jpeg_decompress_struct info;
    JpegErrors errors;
    bool created = false;
    ByteView input;
    bool header_only = false;
    std::uint64_t limit = 0;
    std::uint64_t needed = 0;
    bool cmyk = false;
    Image* out = nullptr;
    Bytes* scratch = nullptr;  // CMYK rows before conversion
};

bool run_jpeg_read(JpegReadState* s) {
    // setjmp returns 0 when first called and 1 after a jump, so a libjpeg error in any call below
    // ends here as false.
    if (setjmp(s->errors.jump)) return false;
    jpeg_create_decompress(&s->info);
    // Set only once creation has returned; if creation itself fails, the destroy call is skipped.
    s->created = true;
    jpeg_mem_src(&s->info, s->input.data(), static_cast<unsigned long>(s->input.size()));
    jpeg_read_header(&s->info, TRUE);
    s->out->width = s->info.image_width;
    s->out->height = s->info.image_height;
    // Only the size is filled in by now; no pixels are decoded or allocated for them.
    if (s->header_only) return true;
    // libjpeg turns YCCK into CMYK but does not turn CMYK into RGB, so both are decoded as CMYK
    // and converted afterwards.
    switch (s->info.jpeg_color_space) {
        case JCS_GRAYSCALE: s->info.out_color_space = JCS_GRAYSCALE; break;
        case JCS_CMYK:
        case JCS_YCCK:
            s->info.out_color_space = JCS_CMYK;
            s->cmyk = true;
            break;
        default: s->info.out_color_space = JCS_RGB; break;
    }
    int components = s->info.out_color_space == JCS_GRAYSCALE ? 1 : s->cmyk ? 4 : 3;
    // Counts what is decoded, not what is returned: a 4000 by 3000 CMYK image counts as 48,000,000
    // bytes although its RGB form takes 36,000,000. The test stands before decompression starts
    // and before the pixel buffer grows. Exactly the limit is still allowed.
    std::uint64_t needed = std::uint64_t{s->info.image_width} * s->info.image_height * components;
    if (needed > s->limit) {
        s->needed = needed;
        return false;
    }
    jpeg_start_decompress(&s->info);
    std::size_t row_bytes = std::size_t{s->info.output_width} * s->info.output_components;
    // A reference to a buffer the caller owns, so a jump out of the loop skips no destructor.
    Bytes& target = s->cmyk ? *s->scratch : s->out->pixels;
    target.resize(row_bytes * s->info.output_height);
    // jpeg_read_scanlines advances output_scanline itself.
    while (s->info.output_scanline < s->info.output_height) {
        JSAMPROW row = target.data() + std::size_t{s->info.output_scanline} * row_bytes;
        jpeg_read_scanlines(&s->info, &row, 1);
    }
    jpeg_finish_decompress(&s->info);
    s->out->width = s->info.output_width;
    s->out->height = s->info.output_height;
    // For CMYK this already describes the converted image; its pixels are filled in by read_jpeg.
    s->out->channels = s->cmyk ? 3 : s->info.output_components;
    return true;
}

// Adobe CMYK files store inverted values; k scales the other three.
void cmyk_to_rgb(const Bytes& cmyk, bool inverted, Bytes& rgb) {
    std::size_t count = cmyk.size() / 4;
    rgb.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        unsigned c = cmyk[4 * i], m = cmyk[4 * i + 1], y = cmyk[4 * i + 2], k = cmyk[4 * i + 3];
        // Brings plain ink values to the inverted form, where 255 means no ink, so one product
        // serves both. With c at 200 and k at 128, red is 200 * 128 / 255 = 100.
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        rgb[3 * i] = static_cast<std::uint8_t>(c * k / 255);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(m * k / 255);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(y * k / 255);
    }
}

Result<Image> read_jpeg(ByteView bytes, std::uint64_t limit, bool header_only) {
    Image image;
    Bytes scratch;
    JpegReadState state;
    // Zeroed so that saw_Adobe_marker can be read below even if creation failed. It must come
    // before `err` is set, which it would erase, and libjpeg needs `err` before the create call.
    std::memset(&state.info, 0, sizeof state.info);
    install_errors(state.errors);
    state.info.err = &state.errors.manager;
    state.input = bytes;
    state.header_only = header_only;
    state.limit = limit;
    state.out = &image;
    state.scratch = &scratch;
    bool done = run_jpeg_read(&state);
    // Copied out while the decompressor still exists.
    bool inverted = state.info.saw_Adobe_marker;
    if (state.created) jpeg_destroy_decompress(&state.info);
    if (!done) {
        if (state.needed)
            return Error(fmt::format("the image needs {} bytes of decoded data, above the limit of {} bytes",
                                     state.needed, limit));
        return Error(fmt::format("JPEG decoding failed: {}", state.errors.message));
    }
    if (state.cmyk) cmyk_to_rgb(scratch, inverted, image.pixels);
    return image;
}

// With a null `buffer`, jpeg_mem_dest allocates the output itself and leaves the caller to free
// it.
struct JpegWriteState {
    jpeg_compress_struct info;
    JpegErrors errors;
    bool created = false;
    const Image* in = nullptr;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

bool run_jpeg_write(JpegWriteState* s) {
    if (setjmp(s->errors.jump)) return false;
    jpeg_create_compress(&s->info);
    s->created = true;
    jpeg_mem_dest(&s->info, &s->buffer, &s->size);
    s->info.image_width = s->in->width;
    s->info.image_height = s->in->height;
    s->info.input_components = 3;
    s->info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&s->info);
    jpeg_set_quality(&s->info, kJpegQuality, TRUE);
    // One-by-one sampling stores colour at full resolution. It must follow jpeg_set_defaults,
    // which would otherwise put back halved chroma.
    for (int i = 0; i < s->info.num_components; ++i) {
        s->info.comp_info[i].h_samp_factor = 1;
        s->info.comp_info[i].v_samp_factor = 1;
    }
    s->info.optimize_coding = FALSE;
    jpeg_start_compress(&s->info, TRUE);
    std::size_t row_bytes = std::size_t{s->in->width} * 3;
    while (s->info.next_scanline < s->info.image_height) {
        // The row type is not const, but the compressor only reads from it.
        auto row = const_cast<JSAMPROW>(s->in->pixels.data() + std::size_t{s->info.next_scanline} * row_bytes);
        jpeg_write_scanlines(&s->info, &row, 1);
    }
    // Writes out what is still pending; `buffer` and `size` are final only after this.
    jpeg_finish_compress(&s->info);
    return true;
}

}  // namespace

Result<Image> decode_jpeg(ByteView bytes, std::uint64_t limit) { return read_jpeg(bytes, limit, false); }

Result<ImageSize> read_jpeg_header(ByteView bytes) {
    // The limit of 0 has no effect, because a header-only read returns before the limit is tested.
    auto header = read_jpeg(bytes, 0, true);
    if (!header) return Error(header.error());
    return ImageSize{header->width, header->height};
}

Result<Bytes> encode_jpeg_rgb8(const Image& rgb) {
    // The row loop trusts these sizes, and a shorter buffer would be read past its end.
    if (rgb.channels != 3 || rgb.pixels.size() != std::size_t{rgb.width} * rgb.height * 3)
        return Error("JPEG encoding needs 8-bit RGB pixels");
    JpegWriteState state;
    std::memset(&state.info, 0, sizeof state.info);
    install_errors(state.errors);
    state.info.err = &state.errors.manager;
    state.in = &rgb;
    bool done = run_jpeg_write(&state);
    if (state.created) jpeg_destroy_compress(&state.info);
    Bytes out;
    if (done) out.assign(state.buffer, state.buffer + state.size);
    // libjpeg obtained this buffer with malloc, hence free and not delete.
    std::free(state.buffer);
    if (!done) return Error(fmt::format("JPEG encoding failed: {}", state.errors.message));
    return out;
}

}  // namespace marlinde
