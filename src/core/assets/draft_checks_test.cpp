/*
 * Pins down which drafts are refused, in what order and with what text, and what record an
 * accepted draft turns into. Two builders make plausible in-memory drafts, which the tests vary
 * before passing them to the single-draft validator or to the batch function. Images are held
 * against their bytes, declared type and dimensions, while file attachments are judged by name and
 * size and their content is never decoded. The later tests sit right at the limits: bytes per
 * asset, attachments per batch and bytes after decoding.
 */
#include "core/assets/draft_checks.hpp"

#include <gtest/gtest.h>

#include "core/assets/sha256.hpp"
#include "core/testing/asset_test_support.hpp"

namespace marlinde {
namespace {

using testing::jpeg_bytes;
using testing::png_bytes;

// The dimensions are what the sender claims; nothing here compares them with the bytes, so a test
// can pass a deliberate mismatch. Screen is only a starting mode that a test may overwrite.
DecodedCaptureAssetDraft image_draft(Bytes bytes, std::string mime, std::int64_t width, std::int64_t height) {
    DecodedCaptureAssetDraft draft;
    draft.mode = CaptureMode::Screen;
    draft.kind = CaptureAssetKind::Image;
    draft.mime_type = std::move(mime);
    draft.bytes = std::move(bytes);
    draft.width = width;
    draft.height = height;
    return draft;
}

// Width and height keep the defaults of the struct. One byte of content is enough wherever only
// the name matters.
DecodedCaptureAssetDraft file_draft(std::string name, Bytes bytes = {'x'}) {
    DecodedCaptureAssetDraft draft;
    draft.mode = CaptureMode::File;
    draft.kind = CaptureAssetKind::File;
    draft.original_filename = std::move(name);
    draft.mime_type = "text/plain";
    draft.bytes = std::move(bytes);
    return draft;
}

// Some rows carry two faults at once, and the expected text shows which check comes first. An
// empty image with zero width reports emptiness, an oversize block of zeros reports size rather
// than a wrong signature, and a GIF with zero width reports its dimensions before its unsupported
// type.
TEST(CaptureAssetDraftTest, RefusalsInTestOrder) {
    Bytes png = png_bytes(100, 50);
    // 33 bytes are the 8-byte signature plus one chunk of 4 length, 4 type, 13 data and 4 checksum
    // bytes. The format can still be identified, so the refusal has to come from the decoder.
    Bytes truncated(png.begin(), png.begin() + 33);  // signature and IHDR only
    Bytes gif = testing::bytes_of("GIF89a\x01\x00\x01\x00");
    struct Case {
        std::string label;
        DecodedCaptureAssetDraft draft;
        // Messages from the outermost error to its cause; a single entry means that no cause is
        // attached.
        std::vector<std::string> chain;
    };
    std::vector<Case> cases = {
        {"empty image with zero width", image_draft({}, "image/png", 0, 0), {"capture asset cannot be empty"}},
        {"oversize file", file_draft("a.bin", Bytes(26'214'401, 0)), {"capture asset exceeds 25 MiB limit"}},
        {"oversize image",
         image_draft(Bytes(26'214'401, 0), "image/png", 1, 1),
         {"capture asset exceeds 25 MiB limit"}},
        {"zero width before type", image_draft(gif, "image/gif", 0, 5), {"capture asset dimensions must be positive"}},
        {"negative height", image_draft(png, "image/png", 100, -50), {"capture asset dimensions must be positive"}},
        {"upper-case type", image_draft(png, "image/PNG", 100, 50), {"unsupported capture asset mime type: image/PNG"}},
        {"jpg type", image_draft(png, "image/jpg", 100, 50), {"unsupported capture asset mime type: image/jpg"}},
        {"trailing blank",
         image_draft(png, "image/png ", 100, 50),
         {"unsupported capture asset mime type: image/png "}},
        {"jpeg declared png",
         image_draft(jpeg_bytes(8, 8), "image/png", 8, 8),
         {"capture asset bytes do not match declared mime type"}},
        {"gif declared jpeg",
         image_draft(gif, "image/jpeg", 1, 1),
         {"capture asset bytes do not match declared mime type"}},
        {"text declared png",
         image_draft(testing::bytes_of("hello"), "image/png", 1, 1),
         {"identify capture asset image", "the image format could not be determined"}},
        {"png cut after header", image_draft(truncated, "image/png", 100, 50), {"decode capture asset image"}},
        {"swapped dimensions",
         image_draft(png, "image/png", 50, 100),
         {"capture asset dimensions do not match image bytes"}},
        {"blank file name", file_draft("   "), {"file attachment requires a filename"}},
        {"slash", file_draft("folder/report.pdf"), {"file attachment filename must not contain path separators"}},
        {"backslash", file_draft("folder\\report.pdf"), {"file attachment filename must not contain path separators"}},
        {"drive prefix", file_draft("C:report.pdf"), {"file attachment filename must not contain path separators"}},
        {"dot", file_draft("."), {"file attachment filename must not contain path separators"}},
        {"dot dot", file_draft(".."), {"file attachment filename must not contain path separators"}},
    };
    for (const auto& c : cases) {
        auto result = validate_capture_asset_draft("item_1", "2024-01-01T00:00:00+00:00", c.draft);
        // The assertion ends the whole test at the first accepted draft, because error() is read
        // right after it.
        ASSERT_FALSE(result) << c.label;
        // The cause of this failure is the decoder's own text, so only the outer message is
        // compared and the cause merely has to exist.
        if (c.label == "png cut after header") {
            EXPECT_EQ(result.error().message(), c.chain[0]);
            EXPECT_TRUE(result.error().has_cause());
        } else {
            EXPECT_EQ(result.error().chain(), c.chain) << c.label;
        }
    }
}

// The stored name is built from the generated id and the declared type. The misleading
// "ignored.png" must leave no trace: the extension is .jpg because the type is image/jpeg.
TEST(CaptureAssetDraftTest, ImageDraftBecomesRecordNamedByItsId) {
    Bytes jpeg = jpeg_bytes(40, 30);
    auto draft = image_draft(jpeg, "image/jpeg", 40, 30);
    draft.original_filename = "ignored.png";
    draft.mode = CaptureMode::Paste;
    auto asset = validate_capture_asset_draft("item_9", "2024-05-06T07:08:09+00:00", draft);
    ASSERT_TRUE(asset) << asset.error().joined();
    ASSERT_TRUE(asset->id.starts_with("asset_"));
    // Six characters for "asset_" and 36 for a hyphenated UUID.
    EXPECT_EQ(asset->id.size(), 6u + 36u);
    EXPECT_EQ(asset->item_id, "item_9");
    EXPECT_EQ(asset->kind, "image");
    EXPECT_EQ(asset->capture_mode, CaptureMode::Paste);
    EXPECT_EQ(asset->mime_type, "image/jpeg");
    EXPECT_EQ(asset->filename, asset->id + ".jpg");
    EXPECT_EQ(asset->relative_path, "assets/items/item_9/" + asset->id + ".jpg");
    EXPECT_EQ(asset->size_bytes, static_cast<std::int64_t>(jpeg.size()));
    EXPECT_EQ(asset->sha256, sha256_hex(jpeg));
    EXPECT_EQ(asset->width, 40);
    EXPECT_EQ(asset->height, 30);
    EXPECT_EQ(asset->created_at, "2024-05-06T07:08:09+00:00");
}

// The three drafts here would fail as images but pass as files, which shows that the image checks
// depend on the kind and not on the declared type.
TEST(CaptureAssetDraftTest, FileDraftsKeepTheirFieldsAndAreNeverDecoded) {
    auto padded = file_draft(" report.PDF ");
    auto asset = validate_capture_asset_draft("item_1", "t", padded);
    ASSERT_TRUE(asset);
    // The display name keeps its blanks and capitals, while the extension in the storage path is
    // trimmed and lower-cased: " report.PDF " is stored with ".pdf".
    EXPECT_EQ(asset->filename, " report.PDF ");
    EXPECT_EQ(asset->relative_path, "assets/items/item_1/" + asset->id + ".pdf");

    // Without a dot in the name, the stored path ends in the bare id. The empty type and the
    // non-positive dimensions are carried through unchanged.
    auto loose = file_draft("README");
    loose.mime_type = "";
    loose.width = 0;
    loose.height = -1;
    asset = validate_capture_asset_draft("item_1", "t", loose);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->mime_type, "");
    EXPECT_EQ(asset->height, -1);
    EXPECT_EQ(asset->relative_path, "assets/items/item_1/" + asset->id);

    Bytes broken_png = png_bytes(4, 4);
    // Twenty bytes end inside the PNG header, just after the width field, so any attempt to decode
    // this content would fail.
    broken_png.resize(20);
    auto picture = file_draft("a.PNG", broken_png);
    picture.mime_type = "image/png";
    asset = validate_capture_asset_draft("item_1", "t", picture);
    ASSERT_TRUE(asset) << asset.error().joined();
    EXPECT_EQ(asset->kind, "file");
    EXPECT_EQ(asset->relative_path, "assets/items/item_1/" + asset->id + ".png");
}

// 26,214,400 is 25 * 1024 * 1024. One byte more is refused in the table of refusals above.
TEST(CaptureAssetDraftTest, SizeLimitIsInclusive) {
    auto at_limit = file_draft("big.bin", Bytes(26'214'400, 7));
    EXPECT_TRUE(validate_capture_asset_draft("item_1", "t", at_limit));
}

TEST(CaptureAssetDraftTest, PrepareStopsAtFirstRefusalAndGivesDistinctIds) {
    // The good draft comes first, so the refusal of the second shows that one bad entry fails the
    // whole batch and no partial list is returned.
    std::vector<DecodedCaptureAssetDraft> drafts = {file_draft("a.txt"), file_draft("b/c.txt")};
    auto refused = prepare_capture_assets("item_1", drafts, "t");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "file attachment filename must not contain path separators");

    drafts[1] = image_draft(png_bytes(3, 2), "image/png", 3, 2);
    auto records = prepare_capture_assets("item_1", drafts, "2024-01-01T00:00:00+00:00");
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_NE((*records)[0].id, (*records)[1].id);
    // The timestamp is passed in once and shared by the batch, whereas each record gets an id of
    // its own.
    EXPECT_EQ((*records)[0].created_at, (*records)[1].created_at);
    EXPECT_EQ((*records)[1].filename, (*records)[1].id + ".png");
    EXPECT_TRUE(prepare_capture_assets("item_1", {}, "t")->empty());

    // As many as every other device takes in, and no more.
    std::vector<DecodedCaptureAssetDraft> hundred(100, file_draft("a.txt"));
    EXPECT_EQ(prepare_capture_assets("item_1", hundred, "t")->size(), 100u);
    hundred.push_back(file_draft("a.txt"));
    EXPECT_EQ(prepare_capture_assets("item_1", hundred, "t").error().message(),
              "at most 100 attachments can be added at once");
}

TEST(CaptureAssetDraftTest, DecodedSizeLimitIsCheckedBeforeAllocating) {
    // A header promising 30000 x 30000 RGBA pixels (3.6 GB decoded): refused
    // from the header alone.
    Bytes png = png_bytes(1, 1);
    // Writes big-endian, as PNG stores its integers; each assignment to a byte keeps the low eight
    // bits. 30000 is 0x7530 and becomes 00 00 75 30.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        png[at] = v >> 24, png[at + 1] = v >> 16, png[at + 2] = v >> 8, png[at + 3] = v;
    };
    // Width starts at offset 16 and height at 20, after the 8-byte signature and the length and
    // type of the IHDR chunk.
    put32(16, 30000);
    put32(20, 30000);
    // Fix the IHDR checksum so the decoder reaches the size check.
    std::uint32_t crc = 0xffffffffu;
    // A PNG checksum covers the chunk type and data but not the length: 4 + 13 bytes, at offsets
    // 12 to 28.
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        // Bitwise CRC-32 in its reflected form. Subtracting the low bit from zero gives a mask of
        // all ones or all zeros, so the polynomial is applied only when that bit is set.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put32(29, ~crc);
    // The declared dimensions agree with the patched header, so a mismatch cannot be what causes
    // the refusal.
    auto result = validate_capture_asset_draft("item_1", "t", image_draft(png, "image/png", 30000, 30000));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "decode capture asset image");
    EXPECT_NE(result.error().joined().find("above the limit of 536870912 bytes"), std::string::npos)
        << result.error().joined();
}

}  // namespace
}  // namespace marlinde
