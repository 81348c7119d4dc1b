#pragma once
// Image decoding and encoding for attachments and thumbnails: recognition by
// leading bytes, PNG and JPEG decoders bounded by a decoded-size limit that is
// checked from the header before any pixel buffer is allocated, and the PNG
// and JPEG encoders with the settings the thumbnail cache and screen capture
// rely on.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/assets/bytes.hpp"
#include "core/error.hpp"

namespace marlinde {

enum class ImageFormat { Png, Jpeg, Gif, WebP, Tiff, Dds, Bmp, Ico, Hdr, Avif, OpenExr, Qoi, Pnm, Farbfeld };

// The first format whose signature matches the leading bytes.
std::optional<ImageFormat> identify_image_format(ByteView bytes);
std::string_view image_format_name(ImageFormat format);
// The decoder's error for bytes that match no signature.
Error unrecognised_image_format();

// Decoded pixels: 8-bit samples, row after row without padding. One channel is
// grey, two grey and alpha, three RGB, four RGBA.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 4;
    Bytes pixels;
};

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const ImageSize&) const = default;
};

// Decoded data above this many bytes is refused before decoding starts.
inline constexpr std::uint64_t kDecodedImageLimit = 536'870'912;

Result<Image> decode_png(ByteView bytes, std::uint64_t limit = kDecodedImageLimit);
Result<Image> decode_jpeg(ByteView bytes, std::uint64_t limit = kDecodedImageLimit);
// Width and height from the header alone.
Result<ImageSize> read_png_header(ByteView bytes);
Result<ImageSize> read_jpeg_header(ByteView bytes);
// Recognises the format from the bytes; only PNG and JPEG have decoders here.
Result<Image> decode_image(ByteView bytes, std::uint64_t limit = kDecodedImageLimit);

// Width and height from the header of a PNG or JPEG file alone.
Result<ImageSize> read_image_file_header(const std::filesystem::path& path, ImageFormat format);

Image to_rgba8(const Image& image);
Image to_rgb8(const Image& image);  // alpha is dropped, not blended

// 8-bit RGBA PNG: fast deflate, adaptive per-row filters, no ancillary chunks.
Result<Bytes> encode_png_rgba8(const Image& rgba);
// Baseline JPEG from 8-bit RGB: quality 85 over the standard tables, every
// component sampled 1x1, standard Huffman tables.
Result<Bytes> encode_jpeg_rgb8(const Image& rgb);

// Lanczos3, separable; keeps the channel layout.
Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height);

}  // namespace marlinde
