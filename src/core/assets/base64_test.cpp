/*
 * Checks the Base64 pair in both directions, the texts the strict decoder must refuse, and the
 * tables that map file names to MIME types and MIME types to image extensions. Most tests run a
 * list of cases through one loop and print the failing input, so a new case is one more entry in
 * the list.
 */
#include "core/assets/base64.hpp"

#include <gtest/gtest.h>

#include "core/assets/mime.hpp"

namespace marlinde {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Base64Test, EncodesWithPaddingAndRoundTrips) {
    // The cases cover input lengths with remainder 0, 1 and 2 modulo three. The bytes fb ff yield
    // symbols 62, 63 and 60, which brings in both "+" and "/".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(encode_base64(bytes_of(plain)), encoded);
        auto decoded = decode_base64_strict(encoded);
        // An assertion that ends the test, because the next line dereferences the result.
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(*decoded, bytes_of(plain));
    }
    // Every byte value once; 256 leaves remainder 1, so this also ends in two pads.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(*decode_base64_strict(encode_base64(all)), all);
}

TEST(Base64Test, RefusesEverythingButTheCanonicalForm) {
    // "Zg", "Zg=" and "Zm9" pass the symbol scan and fail on length; "Z===" and "====" fail
    // because a "=" is left in front of the two counted as padding.
    const std::vector<std::string> refused = {
        "Zg",        // padding left off
        "Zg=",       // short padding
        "Zm9v\n",    // line break
        "Zm 9v",     // blank
        "Zh==",      // non-zero trailing bits
        "Zm9=",      // non-zero trailing bits, one pad
        "Zg==Zg==",  // padding inside
        "Z===",      // too much padding
        "====",
        "Zm9v-_==",  // URL-safe alphabet
        "Zm9",
    };
    for (const auto& text : refused) {
        auto decoded = decode_base64_strict(text);
        EXPECT_FALSE(decoded) << text;
        // Keeps error() from being called on a result that unexpectedly holds bytes.
        if (!decoded) {
            EXPECT_FALSE(decoded.error().message().empty());
        }
    }
    // This text has five characters, so it also pins the order of checks: the blank (32) is
    // reported before the length.
    EXPECT_EQ(decode_base64_strict("Zm 9v").error().message(), "invalid symbol 32, offset 2");
}

// The limit leaves remainder 1 modulo three, so the last byte takes a whole quantum: 8'738'134
// quanta of four characters.
TEST(Base64Test, EncodedLengthOfTheAttachmentLimit) { EXPECT_EQ(base64_encoded_length(26'214'400), 34'952'536u); }

TEST(MimeTypeTest, ExtensionTable) {
    // Extensions match in either ASCII case and only the last one counts. Names with a leading dot
    // alone, a trailing dot, or non-ASCII or malformed UTF-8 in the extension fall back to the
    // general binary type.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Shot.PNG", "image/png"},
        {"photo.JPEG", "image/jpeg"},
        {"a.jpg", "image/jpeg"},
        {"x.gif", "image/gif"},
        {"x.webp", "image/webp"},
        {"x.svg", "image/svg+xml"},
        {"Report.PDF", "application/pdf"},
        {"x.txt", "text/plain"},
        {"x.log", "text/plain"},
        {"x.md", "text/markdown"},
        {"x.csv", "text/csv"},
        {"x.json", "application/json"},
        {"x.zip", "application/zip"},
        {"x.doc", "application/msword"},
        {"x.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"x.xls", "application/vnd.ms-excel"},
        {"x.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"x.ppt", "application/vnd.ms-powerpoint"},
        {"x.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"folder/a.png", "image/png"},
        {"report.tar.gz", "application/octet-stream"},
        {".profile", "application/octet-stream"},
        {".env", "application/octet-stream"},
        {"notes.", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"..", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"a.P\xc3\x84G", "application/octet-stream"},
        {"a.\xff", "application/octet-stream"},
    };
    for (const auto& [name, mime] : cases) EXPECT_EQ(mime_type_for_file_name(name), mime) << name;
}

TEST(MimeTest, ImagesAreStoredAsPngOrJpgOnly) {
    EXPECT_EQ(image_file_extension("image/png"), "png");
    EXPECT_EQ(image_file_extension("image/jpeg"), "jpg");
    // The match is exact: upper case and the unregistered "image/jpg" get no extension.
    for (std::string_view other : {"image/gif", "image/webp", "IMAGE/PNG", "image/jpg", ""})
        EXPECT_EQ(image_file_extension(other), std::nullopt) << other;
}

}  // namespace
}  // namespace marlinde
