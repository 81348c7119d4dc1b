/*
 * Exercises PulledFileStaging on real folders and files: bytes are staged, looked up, placed
 * inside apply_with_guard(), undone or left for a later pass. The fixture reads the data directory
 * itself, so the class's answers are checked against what stands on disk. Object lifetime matters
 * here: a live object holds its folder's lock, while a destroyed one frees it and leaves the
 * files, which is how a pass cut short is played. The last test does without the fixture because
 * it needs a store with no file.
 */
#include "core/store_facade/sync_apply/pulled_file_staging.hpp"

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
using Availability = PulledAssetFiles::Availability;

class PulledFileStagingTest : public testing::AssetStoreTest {
protected:
    // The staging folders in the data directory.
    std::vector<fs::path> folders() {
        std::vector<fs::path> out;
        // The prefix ends in a dash, so a folder named just ".marlinde-sync-staging" is not listed
        // here.
        for (const auto& entry : fs::directory_iterator(data()))
            if (entry.path().filename().native().starts_with(kPulledFileStagingPrefix)) out.push_back(entry.path());
        std::ranges::sort(out);
        return out;
    }
    fs::path folder_of(std::string_view position) {
        return data() / (std::string(kPulledFileStagingPrefix) + std::string(position));
    }
};

TEST_F(PulledFileStagingTest, StagedFilesWaitOutsideTheAssetAreaUntilPlacedUnderTheGuard) {
    Bytes bytes = bytes_of("staged bytes");
    auto asset = asset_for("asset_1", "item_1", bytes);
    PulledFileStaging staging(store(), "7");
    // 11 bytes where the record says 12, so the error names the size and not the digest.
    auto refused = staging.stage(asset, bytes_of("other bytes"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "item asset asset_1 size does not match metadata");
    ASSERT_TRUE(staging.stage(asset, bytes));
    ASSERT_EQ(folders(), std::vector{folder_of("7")});
    EXPECT_EQ(testing::mode_of(folder_of("7")), 0700u);
    EXPECT_FALSE(fs::exists(at(asset.relative_path)));
    EXPECT_EQ(*staging.availability(asset), Availability::Staged);

    // The orphan clean-up of a store open neither waits for the staged file
    // (this thread would deadlock on the guard) nor removes it.
    register_asset(asset_for("asset_0", "item_0", bytes_of("x")), bytes_of("x"));
    ASSERT_TRUE(cleanup_orphan_item_asset_files(store()));
    EXPECT_TRUE(fs::exists(folder_of("7") / asset.sha256));

    // place() belongs inside the callback: the guard is held until apply_with_guard() returns, and
    // only a failed result takes the placed file away again.
    auto applied = staging.apply_with_guard([&]() -> Result<void> { return staging.place(asset); });
    ASSERT_TRUE(applied) << applied.error().joined();
    EXPECT_EQ(read_file(at(asset.relative_path)), bytes);
    EXPECT_EQ(*staging.availability(asset), Availability::InPlace);
    staging.discard();
    EXPECT_TRUE(fs::exists(at(asset.relative_path)));
    EXPECT_TRUE(folders().empty()) << "a passed position's folder goes";
}

TEST_F(PulledFileStagingTest, AFailedApplyRemovesWhatItPlacedButNeverAFileThatStoodThere) {
    Bytes placed_bytes = bytes_of("placed"), other_bytes = bytes_of("someone else's");
    auto placed = asset_for("asset_1", "item_1", placed_bytes);
    auto occupied = asset_for("asset_2", "item_1", placed_bytes);
    testing::write_file(at(occupied.relative_path), other_bytes);
    PulledFileStaging staging(store(), "0");
    ASSERT_TRUE(staging.stage(placed, placed_bytes));
    // `occupied` has the same bytes as `placed`, so a staged file with its digest exists by now;
    // still, what stands at the asset's own place decides the answer.
    EXPECT_EQ(*staging.availability(occupied), Availability::Occupied);

    auto applied = staging.apply_with_guard([&]() -> Result<void> {
        TRY(staging.place(placed));
        EXPECT_TRUE(fs::exists(at(placed.relative_path)));
        // This refusal does not end the callback, which goes on to fail with its own error after
        // one file was already placed.
        auto refused = staging.place(occupied);
        EXPECT_TRUE(!refused && refused.error().is(ErrorKind::BadSyncEvent));
        return Error("apply failed");
    });
    ASSERT_FALSE(applied);
    EXPECT_FALSE(fs::exists(at(placed.relative_path)));
    EXPECT_EQ(read_file(at(occupied.relative_path)), other_bytes);
}

TEST_F(PulledFileStagingTest, AFileNobodyHasIsUnavailableAndADamagedStagedFileIsFetchedAgain) {
    Bytes bytes = bytes_of("bytes");
    auto asset = asset_for("asset_1", "item_1", bytes);
    {
        // The block ends the first pass: `again` below starts with nothing verified and has to
        // check the file on disk itself.
        PulledFileStaging staging(store(), "3");
        EXPECT_EQ(*staging.availability(asset), Availability::Unavailable);
        staging.mark_unavailable(asset, Availability::Unavailable);
        EXPECT_EQ(*staging.availability(asset), Availability::Unavailable);
        ASSERT_TRUE(staging.stage(asset, bytes));
        EXPECT_EQ(*staging.availability(asset), Availability::Staged);
    }
    // A pass cut short mid-write left other bytes under the digest.
    testing::write_file(folder_of("3") / asset.sha256, bytes_of("bytez"));
    PulledFileStaging again(store(), "3");
    // "bytez" is as long as "bytes", so only the digest can tell them apart; holds() also deletes
    // the file, which makes room for a new download.
    EXPECT_FALSE(*again.holds(asset));
    EXPECT_FALSE(fs::exists(folder_of("3") / asset.sha256));
}

TEST_F(PulledFileStagingTest, AStagedFileOutlivesAPassCutShortAndServesTheNextPassFromThere) {
    Bytes bytes = bytes_of("kept for the next pass");
    auto asset = asset_for("asset_1", "item_1", bytes);
    // The temporary dies with this statement and frees the lock, so below only the matching
    // position protects the folder.
    ASSERT_TRUE(PulledFileStaging(store(), "0").stage(asset, bytes));  // the pass ends without discard()
    remove_abandoned_asset_staging(store());                           // the cursor is still 0
    PulledFileStaging next(store(), staging_position_after(0));
    EXPECT_EQ(*next.availability(asset), Availability::Staged);
}

TEST_F(PulledFileStagingTest, OnlyFoldersOfOtherPositionsThatNobodyUsesAreRemoved) {
    PulledFileStaging live(store(), "41");
    // The folder and its lock come with first use, so something must be staged before the lock can
    // protect position 41.
    ASSERT_TRUE(live.stage(asset_for("asset_1", "item_1", bytes_of("a")), bytes_of("a")));
    fs::create_directories(folder_of("9") / "inner");  // a passed position
    testing::write_file(folder_of("9") / "0", bytes_of("old"));
    fs::create_directories(folder_of("0"));                       // the stored cursor's own
    fs::create_directories(folder_of(kSnapshotStagingPosition));  // no bootstrap is pending
    auto other = data() / ".marlinde-sync-staging";               // not a name of ours: no suffix
    fs::create_directories(other);

    remove_abandoned_asset_staging(store());
    // 41 is not the cursor's position and stays for its lock alone; 9 and snapshot are gone. The
    // extra parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(folders(), (std::vector{folder_of("0"), folder_of("41")}));
    EXPECT_TRUE(fs::exists(other));
}

TEST(PulledFileStagingWithoutFileTest, StagingNeedsADatabaseFile) {
    // An in-memory database has no data directory to hold a staging folder, so stage() must report
    // an error.
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db);
    auto store = initialize_local_store(std::move(*db), std::nullopt);
    ASSERT_TRUE(store);
    PulledFileStaging staging(*store, "0");
    auto asset = testing::AssetStoreTest::asset_for("asset_1", "item_1", bytes_of("x"));
    EXPECT_EQ(staging.stage(asset, bytes_of("x")).error().message(), "asset storage requires a file-backed profile");
    remove_abandoned_asset_staging(*store);  // nothing to tidy, no failure
}

}  // namespace
}  // namespace marlinde
