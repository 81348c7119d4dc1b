/*
 * Checks the encoders by taking their output apart byte by byte, and the decoders and the resizer
 * by their results. Small parsers walk the PNG chunks and JPEG segments, so that settings such as
 * filter choice, compression level, quantisation and sampling are read from the file itself and
 * not inferred from a successful decode. Encoded images are then decoded again to confirm that
 * they are valid. The remaining tests cover 16-bit input, truncated data, the decoded-size limit,
 * format recognition and scaling.
 */
#include "core/assets/image_codec.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <set>

#include "core/testing/asset_test_support.hpp"

namespace marlinde {
namespace {

using marlinde::testing::gradient_image;

// Reads a big-endian number. The bytes are widened before shifting so that a high top byte does
// not land in the sign bit of an int. The caller makes sure that four bytes are left.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

struct PngChunks {
    std::vector<std::string> types;
    Bytes ihdr;
    Bytes idat;
};

// Starts after the 8-byte signature. A chunk is 4 length bytes, 4 type bytes, the data and a
// 4-byte checksum, so 12 bytes is the smallest one and 12 + length the step to the next. Checksums
// are not verified here.
PngChunks png_chunks(const Bytes& png) {
    PngChunks out;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        std::uint32_t length = be32(png, at);
        std::string type(png.begin() + at + 4, png.begin() + at + 8);
        out.types.push_back(type);
        Bytes data(png.begin() + at + 8, png.begin() + at + 8 + length);
        if (type == "IHDR") out.ihdr = data;
        // The compressed stream may be split over several IDAT chunks at arbitrary points, so it
        // can only be inflated once they are joined.
        if (type == "IDAT") out.idat.insert(out.idat.end(), data.begin(), data.end());
        at += 12 + length;
    }
    return out;
}

// The expected size must be at least the real one, because zlib fails when the buffer is too
// small. On return, length holds the number of bytes produced.
Bytes inflate_all(const Bytes& compressed, std::size_t expected) {
    Bytes out(expected);
    uLongf length = expected;
    EXPECT_EQ(uncompress(out.data(), &length, compressed.data(), compressed.size()), Z_OK);
    out.resize(length);
    return out;
}

TEST(PngEncoderTest, WritesEightBitRgbaWithFastDeflateAndAdaptiveFilters) {
    auto image = gradient_image(64, 48, 4);
    auto png = encode_png_rgba8(image);
    ASSERT_TRUE(png) << png.error().joined();
    auto chunks = png_chunks(*png);
    // Nothing but the image: no colour profile, no EXIF, no text.
    std::set<std::string> types(chunks.types.begin(), chunks.types.end());
    // A set ignores how often a chunk type occurs, so the number of IDAT chunks is left free.
    EXPECT_EQ(types, (std::set<std::string>{"IHDR", "IDAT", "IEND"}));
    ASSERT_EQ(chunks.ihdr.size(), 13u);
    EXPECT_EQ(be32(chunks.ihdr, 0), 64u);
    EXPECT_EQ(be32(chunks.ihdr, 4), 48u);
    EXPECT_EQ(chunks.ihdr[8], 8);   // bit depth
    EXPECT_EQ(chunks.ihdr[9], 6);   // RGBA
    EXPECT_EQ(chunks.ihdr[12], 0);  // not interlaced
    ASSERT_GE(chunks.idat.size(), 2u);
    EXPECT_EQ(chunks.idat[0] & 0x0f, 8);  // deflate
    // The top two bits of the second zlib header byte announce the compression level, with 0 for
    // the fastest.
    EXPECT_EQ(chunks.idat[1] >> 6, 0) << "zlib header must announce the fastest compression level";

    // Each row is preceded by one byte that names its filter: 1 + 64 * 4 = 257 bytes, and 12,336
    // for all 48 rows.
    const std::size_t row = 1 + 64 * 4;
    auto raw = inflate_all(chunks.idat, row * 48);
    ASSERT_EQ(raw.size(), row * 48);
    std::set<int> filters;
    for (std::size_t y = 0; y < 48; ++y) filters.insert(raw[y * row]);
    EXPECT_GT(filters.size(), 1u) << "one filter for every row: the filter choice is not adaptive";

    auto decoded = decode_png(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->channels, 4);
    // PNG is lossless, so the pixels must come back exactly.
    EXPECT_EQ(decoded->pixels, image.pixels);
}

// Maps a position in the zigzag scan to its row-major index in the 8x8 block. Position 2 gives 8,
// the first entry of the second row.
constexpr std::array<int, 64> kZigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// This table and the next are in row-major order, whereas the file stores its tables in zigzag
// order.
constexpr std::array<int, 64> kLuminance = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominance = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                              24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Quality 85 scales the base tables by 200 - 2 * 85 = 30 percent, with 50 added for rounding. A
// base value of 16 gives (480 + 50) / 100 = 5, and 99 gives 30. The lower clamp keeps a divisor
// from becoming zero.
std::vector<int> quality85_zigzag(const std::array<int, 64>& natural) {
    std::vector<int> out;
    for (int index : kZigzag) out.push_back(std::clamp((natural[index] * 30 + 50) / 100, 1, 255));
    return out;
}

TEST(JpegEncoderTest, BaselineQuality85WithoutSubsamplingAndStandardHuffmanTables) {
    auto jpeg = encode_jpeg_rgb8(gradient_image(40, 24, 3));
    ASSERT_TRUE(jpeg) << jpeg.error().joined();
    const Bytes& b = *jpeg;
    ASSERT_EQ(b[0], 0xff);
    ASSERT_EQ(b[1], 0xd8);
    std::map<int, std::vector<int>> quant;
    std::vector<std::vector<int>> huffman_bits;
    bool baseline = false;
    std::vector<int> sampling;
    // Walks the marker segments after the two start bytes. The stored length includes its own two
    // bytes but not the marker, so a segment ends at at + 2 + length.
    for (std::size_t at = 2; at + 4 <= b.size();) {
        ASSERT_EQ(b[at], 0xff);
        int marker = b[at + 1];
        // Compressed data follows the scan header and is not made of segments, so the walk has to
        // stop here.
        if (marker == 0xda) break;  // scan data follows
        std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
        std::size_t body = at + 4, end = at + 2 + length;
        if (marker == 0xdb) {
            // One segment may hold several tables of 65 bytes: a byte with precision and table
            // number, then 64 values.
            for (std::size_t p = body; p < end; p += 65) {
                ASSERT_EQ(b[p] >> 4, 0) << "8-bit tables";
                quant[b[p] & 15] = std::vector<int>(b.begin() + p + 1, b.begin() + p + 65);
            }
        } else if (marker == 0xc4) {
            // A Huffman table has one byte for class and number, 16 counts of codes per length,
            // and then as many symbols as the counts add up to. Its size is known only after
            // summing them.
            for (std::size_t p = body; p < end;) {
                std::vector<int> bits(b.begin() + p + 1, b.begin() + p + 17);
                int symbols = 0;
                for (int n : bits) symbols += n;
                huffman_bits.push_back(bits);
                p += 17 + symbols;
            }
        } else if (marker == 0xc0) {
            baseline = true;
            EXPECT_EQ(b[body], 8);
            // Height is stored before width, hence 24 ahead of 40.
            EXPECT_EQ(std::size_t{b[body + 1]} << 8 | b[body + 2], 24u);
            EXPECT_EQ(std::size_t{b[body + 3]} << 8 | b[body + 4], 40u);
            int components = b[body + 5];
            // Each component takes three bytes: its id, its sampling factors and its quantisation
            // table. The middle one is collected; 0x11 means one sample in both directions, so
            // colour is not reduced.
            for (int c = 0; c < components; ++c) sampling.push_back(b[body + 6 + 3 * c + 1]);
        } else {
            // The markers 0xc1 to 0xcf announce other kinds of frame, except 0xc4, 0xc8 and 0xcc,
            // which are not frame headers.
            EXPECT_FALSE(marker >= 0xc1 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
                << "frame type other than baseline: " << marker;
        }
        at = end;
    }
    EXPECT_TRUE(baseline);
    EXPECT_EQ(sampling, (std::vector<int>{0x11, 0x11, 0x11}));
    // Looking up a table that was never found creates an empty vector, so a missing table shows up
    // as a failed comparison.
    EXPECT_EQ(quant[0], quality85_zigzag(kLuminance));
    EXPECT_EQ(quant[1], quality85_zigzag(kChrominance));
    // Codes per length from 1 to 16 bits, for the DC and AC tables of luminance and then of
    // chrominance. The symbols themselves are not compared.
    const std::vector<std::vector<int>> standard = {
        {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
        {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
        {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    };
    // Sets make the comparison independent of the order in which the encoder writes its tables.
    std::set<std::vector<int>> found(huffman_bits.begin(), huffman_bits.end());
    EXPECT_EQ(found, std::set<std::vector<int>>(standard.begin(), standard.end()));

    auto decoded = decode_jpeg(b);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 40u);
    EXPECT_EQ(decoded->height, 24u);
    EXPECT_EQ(decoded->channels, 3);
}

// Builds the file with libpng itself, because the encoder under test writes 8-bit samples only.
// The linear format takes 16-bit input, and the zero after the size argument asks libpng not to
// reduce it to 8 bits.
Bytes sixteen_bit_png(std::uint32_t width, std::uint32_t height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_LINEAR_RGB;
    std::vector<png_uint_16> pixels(std::size_t{width} * height * 3, 40000);
    png_alloc_size_t size = 0;
    // With no buffer given, libpng only reports the size needed; the second call does the writing.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

TEST(ImageDecoderTest, DecodesSixteenBitAndRefusesBrokenOrUnknownData) {
    auto wide = decode_png(sixteen_bit_png(5, 3));
    ASSERT_TRUE(wide) << wide.error().joined();
    EXPECT_EQ(wide->width, 5u);
    EXPECT_EQ(wide->height, 3u);
    // Whether alpha is added is left open, but there must be exactly one byte per sample, so the
    // 16-bit input has been reduced.
    EXPECT_EQ(wide->pixels.size(), 5u * 3u * static_cast<unsigned>(wide->channels));

    Bytes png = marlinde::testing::png_bytes(20, 20);
    Bytes cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    EXPECT_FALSE(decode_png(cut));
    EXPECT_TRUE(read_png_header(cut));  // the header alone is still there
    Bytes jpeg = marlinde::testing::jpeg_bytes(20, 20);
    EXPECT_FALSE(decode_jpeg(Bytes(jpeg.begin(), jpeg.begin() + 30)));
    // 20 * 20 * 4 = 1600 decoded bytes: a limit of 1599 refuses the image and 1600 accepts it, so
    // the limit is inclusive.
    EXPECT_FALSE(decode_png(png, 20 * 20 * 4 - 1));
    EXPECT_TRUE(decode_png(png, 20 * 20 * 4));

    // The signature is recognised but has no decoder, which gives a different error from bytes
    // that match nothing.
    auto gif = decode_image(marlinde::testing::bytes_of("GIF89a...."));
    ASSERT_FALSE(gif);
    EXPECT_EQ(gif.error().message(), "the image format gif is not supported");
    // The four characters after RIFF stand where the container keeps its size, and recognition
    // does not depend on their value.
    EXPECT_EQ(identify_image_format(marlinde::testing::bytes_of("RIFF1234WEBPVP8 ")), ImageFormat::WebP);
    EXPECT_EQ(identify_image_format(marlinde::testing::bytes_of("P6 1 1 255")), ImageFormat::Pnm);
    // The explicit length of 12 is needed because the text starts with zero bytes. The literal is
    // split because the "f" of "ftyp" would otherwise be read as another digit of the hex escape
    // before it.
    auto avif =
        marlinde::testing::bytes_of(std::string_view("\x00\x00\x00\x1c"
                                                     "ftypavif",
                                                     12));
    EXPECT_EQ(identify_image_format(avif), ImageFormat::Avif);
    EXPECT_EQ(identify_image_format(marlinde::testing::bytes_of("hello")), std::nullopt);
}

// The width shrinks by 3.125 and the height by about 3.33, so the filter weights differ from pixel
// to pixel. A flat colour survives only if each set of weights adds up to one.
TEST(LanczosResizeTest, KeepsFlatColourAndReachesTheExactSize) {
    Image flat{1000, 10, 4, {}};
    for (std::size_t i = 0; i < 1000 * 10; ++i) {
        const std::uint8_t px[4] = {10, 200, 30, 255};
        flat.pixels.insert(flat.pixels.end(), px, px + 4);
    }
    auto small = resize_lanczos3(flat, 320, 3);
    EXPECT_EQ(small.width, 320u);
    EXPECT_EQ(small.height, 3u);
    ASSERT_EQ(small.pixels.size(), 320u * 3u * 4u);
    for (std::size_t i = 0; i < small.pixels.size(); i += 4) {
        ASSERT_EQ(small.pixels[i], 10) << i;
        ASSERT_EQ(small.pixels[i + 1], 200) << i;
        ASSERT_EQ(small.pixels[i + 2], 30) << i;
        ASSERT_EQ(small.pixels[i + 3], 255) << i;
    }
    // A sharp edge rings a little but keeps its sides.
    Image edge{64, 1, 1, Bytes(64, 0)};
    // The left half stays black and the right half becomes white. After halving, the edge lies
    // between output pixels 15 and 16.
    std::fill(edge.pixels.begin() + 32, edge.pixels.end(), 255);
    auto halved = resize_lanczos3(edge, 32, 1);
    EXPECT_EQ(halved.pixels.front(), 0);
    EXPECT_EQ(halved.pixels.back(), 255);
    // Pixels 12 and 20 lie a few steps from the edge on either side, and the margin of 10 leaves
    // room for slight ringing.
    EXPECT_LT(halved.pixels[12], 10);
    EXPECT_GT(halved.pixels[20], 245);
}

}  // namespace
}  // namespace marlinde
