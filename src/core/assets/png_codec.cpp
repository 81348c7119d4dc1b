// libpng reports errors by longjmp: each setjmp below sits in a function that
// owns no object with a destructor, and all state lives in a struct that
// outlives the jump.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/assets/image_codec.hpp"

namespace marlinde {
namespace {

// Shared by both message buffers and by record_error, which receives a bare char pointer and so
// cannot check the real size; a smaller buffer would be overrun.
constexpr std::size_t kMessageSize = 256;

// State of one read. libpng gets the struct itself as its I/O pointer but only `message` as its
// error pointer. `out` and `rows` point at locals of read_png, which outlive every libpng call.
struct PngReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ByteView input;
    std::size_t offset = 0;
    bool header_only = false;
    std::uint64_t limit = 0;
    // Doubles as the reason for a false result of run_png_read: nonzero means the limit refused
    // the image, zero means libpng failed and `message` says why.
    std::uint64_t needed = 0;  // set when the limit refuses the image
    Image* out = nullptr;
    std::vector<png_bytep>* rows = nullptr;
    char message[kMessageSize] = {};
};

// Runs when libpng hits an error and must not return to it. The text is copied before the jump
// because libpng may have built it in a stack frame that the jump discards; the jump lands in the
// setjmp of run_png_read or run_png_write.
void record_error(png_structp png, png_const_charp message) {
    auto* buffer = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(buffer, kMessageSize, "%s", message ? message : "png error");
    png_longjmp(png, 1);
}

// Installed so that libpng does not print warnings to stderr; decoding or encoding simply goes on.
void ignore_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    // `offset` never passes the input size, so the subtraction cannot wrap, whereas `offset +
    // length` could overflow for a huge length. With 100 bytes of input and offset 90, a request
    // for 11 fails and one for 10 succeeds.
    if (state->input.size() - state->offset < length) png_error(png, "unexpected end of PNG data");
    std::memcpy(data, state->input.data() + state->offset, length);
    state->offset += length;
}

// Decoded size in the source's own pixel format, before any conversion.
std::uint64_t native_decoded_size(png_structp png, png_infop info) {
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    int color = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // A tRNS chunk counts as an alpha channel, matching what png_set_expand later produces: gray
    // becomes 2 channels, RGB and palette images become 4.
    std::uint64_t channels = 1;
    switch (color) {
        case PNG_COLOR_TYPE_GRAY: channels = transparency ? 2 : 1; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
        case PNG_COLOR_TYPE_RGB: channels = transparency ? 4 : 3; break;
        case PNG_COLOR_TYPE_PALETTE: channels = transparency ? 4 : 3; break;
        default: channels = 4; break;
    }
    // Depths of 1, 2 and 4 bits count as a whole byte, since expansion widens them to 8 bits.
    std::uint64_t sample = depth == 16 ? 2 : 1;
    // Widening the first factor makes the whole product 64-bit; 70000 x 70000 alone would not fit
    // in 32 bits. A 100 x 50 RGB image with transparency at 16 bits gives 100 * 50 * 4 * 2 =
    // 40000.
    return std::uint64_t{width} * height * channels * sample;
}

bool run_png_read(PngReadState* s) {
    // An error in any libpng call below comes back here as a second return with a nonzero value,
    // so nothing after the failing call runs.
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_set_read_fn(s->png, s, read_from_memory);
    png_read_info(s->png, s->info);
    s->out->width = png_get_image_width(s->png, s->info);
    s->out->height = png_get_image_height(s->png, s->info);
    if (s->header_only) return true;
    // The limit is tested before the pixel buffer is allocated, so a small file that declares a
    // huge image costs no memory for its pixels. A size equal to the limit is accepted.
    std::uint64_t needed = native_decoded_size(s->png, s->info);
    if (needed > s->limit) {
        s->needed = needed;
        return false;
    }
    // The transformations must be requested before png_read_update_info, which fixes the output
    // layout. Channels and row size are read only after it, because they then describe the
    // expanded 8-bit rows and not the file's own format.
    png_set_expand(s->png);
    png_set_scale_16(s->png);
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    s->out->channels = png_get_channels(s->png, s->info);
    std::size_t row_bytes = png_get_rowbytes(s->png, s->info);
    s->out->pixels.resize(row_bytes * s->out->height);
    s->rows->resize(s->out->height);
    // Row pointers are taken after the resize, which may move the buffer; `pixels` must not grow
    // again until png_read_image is done.
    for (std::uint32_t y = 0; y < s->out->height; ++y) (*s->rows)[y] = s->out->pixels.data() + y * row_bytes;
    png_read_image(s->png, s->rows->data());
    return true;
}

Result<Image> read_png(ByteView bytes, std::uint64_t limit, bool header_only) {
    Image image;
    std::vector<png_bytep> rows;
    PngReadState state;
    state.input = bytes;
    state.header_only = header_only;
    state.limit = limit;
    state.out = &image;
    state.rows = &rows;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state.message, record_error, ignore_warning);
    if (!state.png) return Error("out of memory for the PNG decoder");
    state.info = png_create_info_struct(state.png);
    if (!state.info) {
        png_destroy_read_struct(&state.png, nullptr, nullptr);
        return Error("out of memory for the PNG decoder");
    }
    bool done = run_png_read(&state);
    // Destroyed on success and failure alike. `message` and `needed` stay readable afterwards
    // because they live in `state`, not in libpng's structs.
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    if (!done) {
        if (state.needed)
            return Error(fmt::format("the image needs {} bytes of decoded data, above the limit of {} bytes",
                                     state.needed, limit));
        return Error(fmt::format("PNG decoding failed: {}", state.message));
    }
    return image;
}

struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const Image* in = nullptr;
    Bytes* out = nullptr;
    std::vector<png_bytep>* rows = nullptr;
    char message[kMessageSize] = {};
};

void write_to_memory(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    // The error is raised after the handler has ended, because png_error leaves by longjmp, and
    // jumping out of a catch block would skip the end of exception handling.
    bool failed = false;
    try {
        state->out->insert(state->out->end(), data, data + length);
    } catch (...) {
        failed = true;  // never unwind through libpng
    }
    if (failed) png_error(png, "out of memory");
}

void flush_nothing(png_structp) {}

bool run_png_write(PngWriteState* s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_set_write_fn(s->png, s, write_to_memory, flush_nothing);
    png_set_IHDR(s->png, s->info, s->in->width, s->in->height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Level 1 is zlib's fastest setting and trades file size for speed; the filters below let
    // libpng choose one per row.
    png_set_compression_level(s->png, 1);
    png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(s->png, s->info);
    s->rows->resize(s->in->height);
    std::size_t row_bytes = std::size_t{s->in->width} * 4;
    for (std::uint32_t y = 0; y < s->in->height; ++y)
        (*s->rows)[y] = const_cast<png_bytep>(s->in->pixels.data() + y * row_bytes);
    png_write_image(s->png, s->rows->data());
    png_write_end(s->png, nullptr);
    return true;
}

}  // namespace

Result<Image> decode_png(ByteView bytes, std::uint64_t limit) { return read_png(bytes, limit, false); }

// The limit of 0 has no effect here: a header-only read returns before the limit is compared.
Result<ImageSize> read_png_header(ByteView bytes) {
    auto header = read_png(bytes, 0, true);
    if (!header) return Error(header.error());
    return ImageSize{header->width, header->height};
}

Result<Bytes> encode_png_rgba8(const Image& rgba) {
    // The row pointers in run_png_write are computed from width and height alone, so this check is
    // what keeps libpng inside the buffer. A 2 x 3 image must hold exactly 24 bytes.
    if (rgba.channels != 4 || rgba.pixels.size() != std::size_t{rgba.width} * rgba.height * 4)
        return Error("PNG encoding needs 8-bit RGBA pixels");
    Bytes out;
    std::vector<png_bytep> rows;
    PngWriteState state;
    state.in = &rgba;
    state.out = &out;
    state.rows = &rows;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state.message, record_error, ignore_warning);
    if (!state.png) return Error("out of memory for the PNG encoder");
    state.info = png_create_info_struct(state.png);
    if (!state.info) {
        png_destroy_write_struct(&state.png, nullptr);
        return Error("out of memory for the PNG encoder");
    }
    bool done = run_png_write(&state);
    png_destroy_write_struct(&state.png, &state.info);
    if (!done) return Error(fmt::format("PNG encoding failed: {}", state.message));
    return out;
}

}  // namespace marlinde
