/*
 * Recognises an image format from the leading bytes of its data and routes PNG and JPEG to their
 * decoders; other recognised formats yield an error that names them. The same detection guards the
 * route from disk: the header reader takes the format its caller expects and refuses a file whose
 * bytes say otherwise. Two converters bring decoded pixels to RGBA or RGB. They work on tightly
 * packed 8-bit samples, so the pixel buffer must hold width times height times channels bytes.
 */
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "core/assets/image_codec.hpp"

namespace marlinde {
namespace {

bool starts_with(ByteView bytes, std::string_view prefix, std::size_t at = 0) {
    // Tested first so that memcmp stays inside the view; data too short for the prefix simply does
    // not match.
    if (bytes.size() < at + prefix.size()) return false;
    return std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// Enough of a thumbnail file for its header; a cache file is small.
constexpr std::size_t kHeaderReadLimit = 64 * 1024;

}  // namespace

std::optional<ImageFormat> identify_image_format(ByteView bytes) {
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
    if (starts_with(bytes, "\xff\xd8\xff"sv)) return ImageFormat::Jpeg;
    if (starts_with(bytes, "GIF89a"sv) || starts_with(bytes, "GIF87a"sv)) return ImageFormat::Gif;
    // RIFF is a container shared by other media, so the form type at offset 8 decides; the four
    // bytes between hold a length and are skipped.
    if (starts_with(bytes, "RIFF"sv) && starts_with(bytes, "WEBP"sv, 8)) return ImageFormat::WebP;
    if (starts_with(bytes, "MM\x00*"sv) || starts_with(bytes, "II*\x00"sv)) return ImageFormat::Tiff;
    if (starts_with(bytes, "DDS "sv)) return ImageFormat::Dds;
    if (starts_with(bytes, "BM"sv)) return ImageFormat::Bmp;
    // The sv literal keeps the zero bytes in the length. As a plain C string this prefix would be
    // empty and match any input.
    if (starts_with(bytes, "\x00\x00\x01\x00"sv)) return ImageFormat::Ico;
    if (starts_with(bytes, "#?RADIANCE"sv)) return ImageFormat::Hdr;
    // The first four bytes are the big-endian size of the ftyp box, so a small box begins with two
    // zeros.
    if (starts_with(bytes, "\x00\x00"sv) && starts_with(bytes, "ftypavif"sv, 4)) return ImageFormat::Avif;
    if (starts_with(bytes, "\x76\x2f\x31\x01"sv)) return ImageFormat::OpenExr;
    if (starts_with(bytes, "qoif"sv)) return ImageFormat::Qoi;
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return ImageFormat::Pnm;
    if (starts_with(bytes, "farbfeld"sv)) return ImageFormat::Farbfeld;
    return std::nullopt;
}

std::string_view image_format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return "png";
        case ImageFormat::Jpeg: return "jpeg";
        case ImageFormat::Gif: return "gif";
        case ImageFormat::WebP: return "webp";
        case ImageFormat::Tiff: return "tiff";
        case ImageFormat::Dds: return "dds";
        case ImageFormat::Bmp: return "bmp";
        case ImageFormat::Ico: return "ico";
        case ImageFormat::Hdr: return "hdr";
        case ImageFormat::Avif: return "avif";
        case ImageFormat::OpenExr: return "openexr";
        case ImageFormat::Qoi: return "qoi";
        case ImageFormat::Pnm: return "pnm";
        case ImageFormat::Farbfeld: return "farbfeld";
    }
    // Reached for a value that no case lists.
    return "unknown";
}

Error unrecognised_image_format() { return Error("the image format could not be determined"); }

Result<Image> decode_image(ByteView bytes, std::uint64_t limit) {
    auto format = identify_image_format(bytes);
    if (!format) return unrecognised_image_format();
    if (*format == ImageFormat::Png) return decode_png(bytes, limit);
    if (*format == ImageFormat::Jpeg) return decode_jpeg(bytes, limit);
    return Error("the image format " + std::string(image_format_name(*format)) + " is not supported");
}

// Refuses formats without a header parser before it touches the disk, then reads the start of the
// file and checks it against the expected format.
Result<ImageSize> read_image_file_header(const std::filesystem::path& path, ImageFormat format) {
    if (format != ImageFormat::Png && format != ImageFormat::Jpeg)
        return Error("the image format " + std::string(image_format_name(format)) + " is not supported");
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, O_NOFOLLOW fails if the
    // last path component is a symbolic link, and O_CLOEXEC keeps the descriptor out of programs
    // started by exec.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Error(std::strerror(errno));
    Bytes head(kHeaderReadLimit);
    std::size_t filled = 0;
    // One read may return less than asked for, so the loop appends at `filled` until the buffer is
    // full or the file ends. An interrupted read is repeated.
    while (filled < head.size()) {
        ssize_t got = ::read(fd, head.data() + filled, head.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // close may overwrite errno, so the cause of the failed read is kept first.
            int saved = errno;
            ::close(fd);
            return Error(std::strerror(saved));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // Cuts off the unread tail, so the checks below see file bytes and not the zero fill. An empty
    // file leaves nothing and ends as unrecognised.
    head.resize(filled);
    // An empty optional differs from every format, so unknown data and a wrong format both end
    // here.
    if (identify_image_format(head) != format) return unrecognised_image_format();
    return format == ImageFormat::Png ? read_png_header(head) : read_jpeg_header(head);
}

// Grey is repeated into the three colours, and alpha becomes 255 where the source has none. An
// image that has four channels already is returned as a copy.
Image to_rgba8(const Image& image) {
    if (image.channels == 4) return image;
    Image out{image.width, image.height, 4, {}};
    // Widened before multiplying: 70000 by 70000 is 4.9 billion pixels, more than 32 bits hold.
    std::size_t count = std::size_t{image.width} * image.height;
    out.pixels.resize(count * 4);
    const std::uint8_t* in = image.pixels.data();
    std::uint8_t* o = out.pixels.data();
    for (std::size_t i = 0; i < count; ++i, o += 4) {
        switch (image.channels) {
            case 1:
                o[0] = o[1] = o[2] = in[i];
                o[3] = 255;
                break;
            case 2:
                o[0] = o[1] = o[2] = in[2 * i];
                o[3] = in[2 * i + 1];
                break;
            // Three channels, since four returned early.
            default:
                std::memcpy(o, in + 3 * i, 3);
                o[3] = 255;
                break;
        }
    }
    return out;
}

// Alpha is dropped, not blended, so a fully transparent pixel shows whatever colour was stored
// under it.
Image to_rgb8(const Image& image) {
    if (image.channels == 3) return image;
    Image out{image.width, image.height, 3, {}};
    std::size_t count = std::size_t{image.width} * image.height;
    out.pixels.resize(count * 3);
    const std::uint8_t* in = image.pixels.data();
    std::uint8_t* o = out.pixels.data();
    for (std::size_t i = 0; i < count; ++i, o += 3) {
        switch (image.channels) {
            case 1: o[0] = o[1] = o[2] = in[i]; break;
            case 2: o[0] = o[1] = o[2] = in[2 * i]; break;
            default: std::memcpy(o, in + 4 * i, 3); break;
        }
    }
    return out;
}

}  // namespace marlinde
