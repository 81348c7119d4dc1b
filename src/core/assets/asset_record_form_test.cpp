/*
 * Checks the 255-byte limit on file names at its edges, both for whole records and for the
 * extension rule. The helper builds records that are right in all other respects, so the length
 * alone decides; one case then replaces the path by hand.
 */
#include "core/assets/asset_record_form.hpp"

#include <gtest/gtest.h>

#include "core/assets/asset_layout.hpp"

namespace marlinde {
namespace {

// A file attachment of item_1 whose original name ends in `extension`, in
// the form this program writes: its path as the extension rule composes it.
ItemAsset file_asset(const std::string& id, const std::string& extension) {
    ItemAsset asset;
    asset.id = id;
    asset.item_id = "item_1";
    asset.kind = "file";
    asset.capture_mode = CaptureMode::File;
    asset.mime_type = "text/plain";
    asset.filename = "note." + extension;
    // Composed by the same functions the check uses, so an extension that the rule drops is
    // missing from the path too.
    asset.relative_path = asset_relative_path(
        "item_1", asset_file_name(id, asset_file_extension(CaptureAssetKind::File, "", asset.filename)));
    asset.size_bytes = 3;
    asset.sha256 = std::string(64, 'a');
    asset.created_at = "t";
    return asset;
}

TEST(AssetRecordForm, TheComposedFileNameFitsInto255Bytes) {
    const std::string local_id = "asset_00000000-0000-4000-8000-000000000001";  // 42 bytes, as made here
    struct Case {
        const char* label;
        ItemAsset asset;
        bool accepted;
    };
    ItemAsset long_given = file_asset(local_id, "txt");
    // 42 + 1 + 213 = 256 bytes. The path also differs from the composed one, but the length is
    // tested before that.
    long_given.relative_path = "assets/items/item_1/" + local_id + "." + std::string(213, 'e');
    // "asset_" and 245 letters make 251 bytes, and ".txt" fills 255; one letter more is refused.
    // The extension "-" holds no letter or digit, so the 255-byte id stands alone. With 215
    // letters the extension is dropped, leaving 42 bytes.
    const Case cases[] = {
        {"an id of 251 bytes and txt", file_asset("asset_" + std::string(245, 'x'), "txt"), true},
        {"an id of 252 bytes and txt", file_asset("asset_" + std::string(246, 'x'), "txt"), false},
        {"an id of 255 bytes without extension", file_asset("asset_" + std::string(249, 'x'), "-"), true},
        {"a local id and the longest extension kept", file_asset(local_id, std::string(kMaxAssetExtensionBytes, 'e')),
         true},
        {"a local id and a longer extension, dropped", file_asset(local_id, std::string(215, 'e')), true},
        {"a path that names 256 bytes", long_given, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto checked = check_asset_record_form(c.asset, "item_1");
        EXPECT_EQ(static_cast<bool>(checked), c.accepted) << (checked ? "" : checked.error().joined());
        if (!checked) {
            EXPECT_TRUE(checked.error().is(ErrorKind::BadSyncEvent));
            // The message shows that the length caused the refusal, as other faults have the same
            // kind.
            EXPECT_NE(checked.error().message().find("longer than 255 bytes"), std::string::npos);
        }
    }
    // The limit of 212 is inclusive, and one byte more gives no extension instead of a cut one.
    EXPECT_EQ(asset_file_extension(CaptureAssetKind::File, "", "a." + std::string(kMaxAssetExtensionBytes, 'E')),
              std::string(kMaxAssetExtensionBytes, 'e'));
    EXPECT_FALSE(
        asset_file_extension(CaptureAssetKind::File, "", "a." + std::string(kMaxAssetExtensionBytes + 1, 'e')));
    EXPECT_EQ(kMaxAssetExtensionBytes + 1 + local_id.size(), kMaxFileNameBytes);
}

}  // namespace
}  // namespace marlinde
