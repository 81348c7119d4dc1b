/*
 * Checks how item asset files are staged: bytes are compared with the asset's metadata, parked in
 * a folder inside the data directory, and moved to their final path by install() or
 * install_then(). The tests watch the disk directly, through the fixture's folder listing and file
 * modes, because the promises concern what is left there after success, failure or the end of an
 * AssetStaging object. The order of calls is stage or expect_in_place, then an install, then
 * keep() on its result. Scopes matter here, since leaving one ends a staging and takes its folder
 * away.
 */
#include "core/store_facade/open_assets/asset_staging.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/store_facade/open_assets/asset_cleanup.hpp"
#include "core/testing/asset_test_support.hpp"

namespace marlinde {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::read_file;

class AssetStagingTest : public testing::AssetStoreTest {
protected:
    // The staging folders in the data directory.
    std::vector<fs::path> folders() {
        // The data directory is scanned afresh on each call and not recursively, so a result shows
        // the disk at that moment and may be compared before and after a step.
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(data()))
            if (entry.path().filename().native().starts_with(kAssetStagingPrefix)) out.push_back(entry.path());
        return out;
    }
    std::size_t files_in(const fs::path& folder) {
        // Counts direct entries, subfolders included; the iterator throws when the folder does not
        // exist.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

TEST_F(AssetStagingTest, StagedFilesWaitOutsideTheAssetAreaUntilInstalledAndKept) {
    Bytes bytes = bytes_of("staged bytes");
    auto asset = asset_for("asset_1", "item_1", bytes);
    {
        // The inner scope ends the staging before the last two checks, which look at what outlives
        // it.
        AssetStaging staging(store());
        // "other bytes" is 11 bytes long and the metadata says 12, so the size check refuses it
        // before any checksum matters.
        auto refused = staging.stage(asset, bytes_of("other bytes"));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "item asset asset_1 size does not match metadata");
        ASSERT_TRUE(staging.stage(asset, bytes));
        EXPECT_TRUE(staging.holds(asset));
        ASSERT_EQ(folders().size(), 1u);
        EXPECT_EQ(testing::mode_of(folders()[0]), 0700u);
        EXPECT_FALSE(fs::exists(at(asset.relative_path)));

        // The orphan clean-up of a store open neither waits for the staged
        // file (this thread would deadlock on the guard) nor removes it.
        register_asset(asset_for("asset_0", "item_0", bytes_of("x")), bytes_of("x"));
        ASSERT_TRUE(cleanup_orphan_item_asset_files(store()));
        // One entry also shows that the refused attempt above left nothing in the folder.
        EXPECT_EQ(files_in(folders()[0]), 1u);

        auto installed = staging.install();
        ASSERT_TRUE(installed) << installed.error().joined();
        EXPECT_EQ(read_file(at(asset.relative_path)), bytes);
        EXPECT_EQ(testing::mode_of(at(asset.relative_path)), 0600u);
        // keep() has to come before the brace below, where the install result is destroyed first
        // and the staging after it.
        installed->keep();
    }
    EXPECT_TRUE(fs::exists(at(asset.relative_path)));
    EXPECT_TRUE(folders().empty()) << "the folder goes with its staging";
}

TEST_F(AssetStagingTest, AFailedApplyRemovesWhatItMovedButNotWhatStoodThere) {
    Bytes moved_bytes = bytes_of("moved"), present_bytes = bytes_of("present");
    auto moved = asset_for("asset_1", "item_1", moved_bytes);
    auto present = asset_for("asset_2", "item_1", present_bytes);
    auto both = asset_for("asset_3", "item_1", present_bytes);  // staged, then found in place
    testing::write_file(at(present.relative_path), present_bytes);
    AssetStaging staging(store());
    ASSERT_TRUE(staging.stage(moved, moved_bytes));
    ASSERT_TRUE(staging.stage(both, present_bytes));
    // Nothing is staged for this asset; the staging merely demands that its file is there at
    // install time.
    staging.expect_in_place(present);
    // The staged copy now has a twin at its destination. The file already there does not count as
    // moved, so the rollback has to spare it.
    testing::write_file(at(both.relative_path), present_bytes);  // another pass brought it meanwhile

    // The callback runs once the files are in place, and its error comes back as the result of
    // install_then().
    auto applied = staging.install_then([&]() -> Result<int> {
        // EXPECT is needed here, because a fatal ASSERT returns void and this lambda returns a
        // Result.
        EXPECT_TRUE(fs::exists(at(moved.relative_path)));
        return Error("apply failed");
    });
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), "apply failed");
    EXPECT_FALSE(fs::exists(at(moved.relative_path)));
    EXPECT_TRUE(fs::exists(at(present.relative_path)));
    EXPECT_TRUE(fs::exists(at(both.relative_path)));

    // A file expected in place that went before the guard was taken.
    AssetStaging again(store());
    // Relies on the rollback above having removed this very file.
    again.expect_in_place(moved);
    auto gone = again.install();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "item asset asset_1 file disappeared before it was registered");
}

TEST_F(AssetStagingTest, OnlyTheFoldersOfStagingsThatEndedAreRemoved) {
    AssetStaging live(store());
    ASSERT_TRUE(live.stage(asset_for("asset_1", "item_1", bytes_of("a")), bytes_of("a")));
    // A killed pass's folder: nobody holds its lock.
    auto abandoned = data() / (std::string(kAssetStagingPrefix) + "left-behind");
    // A nested folder beside a plain file means the removal has to be recursive.
    fs::create_directories(abandoned / "inner");
    testing::write_file(abandoned / "0", bytes_of("old"));
    auto other = data() / ".marlinde-sync-staging";  // not a name of ours: no suffix
    fs::create_directories(other);

    remove_abandoned_asset_staging(store());
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(other));
    ASSERT_EQ(folders().size(), 1u);  // the live one
    // A successful install proves that the staged file survived the clean-up, and not just its
    // folder.
    auto installed = live.install();
    ASSERT_TRUE(installed) << installed.error().joined();
}

TEST(AssetStagingWithoutFileTest, StagingNeedsADatabaseFile) {
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db);
    auto store = initialize_local_store(std::move(*db), std::nullopt);
    ASSERT_TRUE(store);
    // Construction succeeds even for a store in memory; the missing database file is reported by
    // stage().
    AssetStaging staging(*store);
    auto asset = testing::AssetStoreTest::asset_for("asset_1", "item_1", bytes_of("x"));
    EXPECT_EQ(staging.stage(asset, bytes_of("x")).error().message(), "asset storage requires a file-backed profile");
    remove_abandoned_asset_staging(*store);  // nothing to tidy, no failure
}

}  // namespace
}  // namespace marlinde
