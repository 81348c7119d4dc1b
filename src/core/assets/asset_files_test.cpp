/*
 * Exercises writing, replacing and removing attachment files in the fixture's data directory, and
 * inserting their rows in its store. The file tests compare contents, modes and directory
 * listings, so a stray temporary file would show up. The refusal tests check both the error and
 * what is left on disk, and the last test reads the table back after an update and a refused
 * insert.
 */
#include "core/assets/asset_files.hpp"

#include <gtest/gtest.h>

#include "core/testing/asset_test_support.hpp"

namespace marlinde {
namespace {

using testing::bytes_of;
using testing::mode_of;
using testing::read_file;

class AssetFilesTest : public testing::AssetStoreTest {
protected:
    // Only the bytes are filled in, as write_capture_asset_files reads nothing else from a draft.
    static DecodedCaptureAssetDraft draft_of(const Bytes& bytes) {
        DecodedCaptureAssetDraft draft;
        draft.bytes = bytes;
        return draft;
    }

    // Sorted because directory iteration has no fixed order. Names that begin with a dot are
    // listed too, which is how a leftover temporary file would be noticed.
    std::vector<std::string> names_in(const std::filesystem::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(AssetFilesTest, WritesPrivateFilesAndRemovesThemAgain) {
    Bytes one = bytes_of("first"), two = bytes_of("second");
    std::vector<ItemAsset> records = {asset_for("asset_1", "item_1", one), asset_for("asset_2", "item_1", two)};
    Bytes older = bytes_of("older content");
    // Puts other content at asset_2's path first, so that the next call has a file to replace.
    ASSERT_TRUE(write_capture_asset_files(data(), {asset_for("asset_2", "item_1", older)}, {draft_of(older)}));
    auto written = write_capture_asset_files(data(), records, {draft_of(one), draft_of(two)});
    ASSERT_TRUE(written) << written.error().joined();
    ASSERT_EQ(written->size(), 2u);
    EXPECT_EQ((*written)[0], at("assets/items/item_1/asset_1.png"));
    EXPECT_EQ(read_file((*written)[0]), one);
    EXPECT_EQ(read_file((*written)[1]), two);  // replaced
    // Files are open to their owner alone, and so are the directories made on the way, up to
    // "assets" itself.
    EXPECT_EQ(mode_of((*written)[0]), 0600u);
    EXPECT_EQ(mode_of(at("assets/items/item_1")), 0700u);
    EXPECT_EQ(mode_of(at("assets")), 0700u);
    // The exact list also shows that both temporary files were renamed away.
    EXPECT_EQ(names_in(at("assets/items/item_1")), (std::vector<std::string>{"asset_1.png", "asset_2.png"}));

    remove_written_asset_files(*written);
    EXPECT_TRUE(names_in(at("assets/items/item_1")).empty());
    remove_written_asset_files(*written);  // already gone: nothing to report
    // Removal takes the files only; the emptied item directory stays.
    EXPECT_TRUE(std::filesystem::is_directory(at("assets/items/item_1")));
}

TEST_F(AssetFilesTest, RefusalsLeaveTheDocumentedState) {
    Bytes bytes = bytes_of("x");
    // Two records but one draft: the counts differ, so the call ends before it creates even the
    // "assets" directory.
    auto mismatch = write_capture_asset_files(
        data(), {asset_for("asset_1", "item_1", bytes), asset_for("asset_2", "item_1", bytes)}, {draft_of(bytes)});
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(), "capture asset metadata does not match asset bytes");
    EXPECT_FALSE(std::filesystem::exists(at("assets")));

    // The first record is fine and the second has ".." in its path. The call fails, yet
    // asset_1.png remains, because files installed before a failure are not taken back.
    auto unsafe =
        write_capture_asset_files(data(),
                                  {asset_for("asset_1", "item_1", bytes),
                                   asset_for("asset_2", "item_1", bytes, "image", "image/png", "assets/items/../x")},
                                  {draft_of(bytes), draft_of(bytes)});
    ASSERT_FALSE(unsafe);
    EXPECT_EQ(unsafe.error().message(), "asset path contains unsafe components");
    EXPECT_TRUE(std::filesystem::exists(at("assets/items/item_1/asset_1.png")));

    testing::write_file(at("assets/items/item_file"), bytes);  // a file where the item directory belongs
    // The parent path exists as a regular file, so creating the directory fails. The message names
    // that directory and the underlying error is kept as the cause.
    auto blocked = write_capture_asset_files(data(), {asset_for("asset_3", "item_file", bytes)}, {draft_of(bytes)});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "create asset directory " + at("assets/items/item_file").string());
    EXPECT_TRUE(blocked.error().has_cause());
}

TEST_F(AssetFilesTest, FailedInstallLeavesNoTemporaryFile) {
    Bytes bytes = bytes_of("x");
    // A directory at the final path makes the rename fail.
    std::filesystem::create_directories(at("assets/items/item_1/asset_1.png/inner"));
    auto result = write_capture_asset_files(data(), {asset_for("asset_1", "item_1", bytes)}, {draft_of(bytes)});
    ASSERT_FALSE(result);
    // The temporary name is a dot, the final name, a part not checked here, and ".tmp"; the
    // message is therefore compared by its start and its end.
    const std::string temp_prefix = at("assets/items/item_1/.asset_1.png.").string();
    EXPECT_TRUE(result.error().message().starts_with("install capture asset from " + temp_prefix))
        << result.error().message();
    EXPECT_TRUE(result.error().message().ends_with(".tmp to " + at("assets/items/item_1/asset_1.png").string()));
    // Just the directory that blocked the rename is left; the temporary file was written and then
    // removed.
    EXPECT_EQ(names_in(at("assets/items/item_1")), std::vector<std::string>{"asset_1.png"});
}

TEST_F(AssetFilesTest, RowsUpsertByIdAndRefuseATakenPath) {
    // The asset rows below refer to this item, so it is inserted first.
    insert_item("item_1");
    Bytes bytes = bytes_of("x");
    auto first = asset_for("asset_1", "item_1", bytes);
    auto db = store().lock();
    ASSERT_TRUE(db);
    // An empty list succeeds without touching the table.
    ASSERT_TRUE(insert_item_asset_row(*db, {}));
    ASSERT_TRUE(insert_item_asset_row(*db, {first}));
    // Same id with a new filename: the second insert updates the row instead of failing or adding
    // another.
    first.filename = "renamed.png";
    ASSERT_TRUE(insert_item_asset_row(*db, {first}));
    auto taken = asset_for("asset_2", "item_1", bytes);
    // A new id with the path that asset_1 already holds. The conflict clause covers the id alone,
    // so this insert is refused.
    taken.relative_path = first.relative_path;
    auto refused = insert_item_asset_row(*db, {taken});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "insert item asset asset_2");
    EXPECT_TRUE(refused.error().has_cause());
    // Exactly one row: the update changed asset_1 in place, and the refused asset_2 left nothing
    // behind.
    EXPECT_EQ(probe().rows("select id, item_id, kind, capture_mode, mime_type, filename, relative_path, size_bytes, "
                           "sha256, width, height, created_at from item_assets"),
              (std::vector<std::vector<std::string>>{{"asset_1", "item_1", "image", "screen", "image/png",
                                                      "renamed.png", "assets/items/item_1/asset_1.png", "1",
                                                      first.sha256, "1", "1", "2024-01-01T00:00:00+00:00"}}));
}

}  // namespace
}  // namespace marlinde
