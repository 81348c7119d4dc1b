#include "core/database_file/open_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/store_facade/open/store_open.hpp"
#include "core/testing/database_files.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde::database_file {
namespace {

using testing::capture;
using testing::items_in;
using testing::kMoved;
using testing::logs_in;
using testing::rename_over;
using testing::SqlProbe;
using testing::TempDir;
using testing::write_other_profile;

// One way the file at a profile's path stops being the one a running store
// has open; `path` is a link to `target` in the link cases.
struct Change {
    const char* name;
    bool through_link;
    std::function<void(const std::filesystem::path& dir)> apply;
    bool new_file_at_path;
    const char* own_file;  // where the store's own file is afterwards, if anywhere
};

class MovedDatabaseTest : public ::testing::TestWithParam<Change> {};

TEST_P(MovedDatabaseTest, EveryStoreStopsAndNothingOpensOrWritesAtThePath) {
    const Change& change = GetParam();
    TempDir tmp;
    const auto path = tmp / "marlinde.sqlite";
    ASSERT_NO_FATAL_FAILURE(write_other_profile(tmp.path()));
    if (change.through_link) std::filesystem::create_symlink(tmp / "target.sqlite", path);
    auto store = open_local_store_at(path);
    auto second = open_local_store_at(path);  // as the automatic sync holds one
    ASSERT_TRUE(store && second);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(capture(*store, "mine"));

    change.apply(tmp.path());
    EXPECT_TRUE(look_at_open_files());
    for (LocalStore* each : {&*store, &*second}) {
        auto locked = each->lock();
        ASSERT_FALSE(locked);
        EXPECT_EQ(locked.error().message(), kMoved);
    }
    // Its log and shared memory are neither under the names SQLite gave them
    // at the open nor anywhere else: nothing of them is found by the next
    // opener of the new file, and both stores have retired.
    EXPECT_EQ(logs_in(tmp.path()), std::vector<std::string>{});
    auto reopened = open_local_store_file(path);
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error().message(), kMoved);
    EXPECT_EQ(std::filesystem::exists(path), change.new_file_at_path);
    if (change.new_file_at_path) {
        EXPECT_EQ(items_in(path), 1);
    }
    // What this store wrote went into its own file.
    if (*change.own_file) {
        EXPECT_EQ(items_in(tmp / change.own_file), 5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, MovedDatabaseTest,
    ::testing::Values(Change{"AnotherFileRenamedOver", false, rename_over, true, ""},
                      Change{"RenamedAway", false,
                             [](const std::filesystem::path& dir) {
                                 std::filesystem::rename(dir / "marlinde.sqlite", dir / "moved-away.sqlite");
                             },
                             false, "moved-away.sqlite"},
                      Change{"LinkPointedElsewhere", true,
                             [](const std::filesystem::path& dir) {
                                 std::filesystem::create_symlink(dir / "other.sqlite", dir / "link.tmp");
                                 std::filesystem::rename(dir / "link.tmp", dir / "marlinde.sqlite");
                             },
                             true, "target.sqlite"},
                      Change{"LinkTargetReplaced", true,
                             [](const std::filesystem::path& dir) {
                                 std::filesystem::rename(dir / "other.sqlite", dir / "target.sqlite");
                             },
                             true, ""},
                      Change{"RemovedWithItsLogs", false,
                             [](const std::filesystem::path& dir) {
                                 for (const char* name : {"marlinde.sqlite", "marlinde.sqlite-wal",
                                                          "marlinde.sqlite-shm", "marlinde.sqlite.asset-lock"})
                                     std::filesystem::remove(dir / name);
                             },
                             false, ""}),
    [](const ::testing::TestParamInfo<Change>& param_info) { return std::string(param_info.param.name); });

// Without the watch: the write that finds the file replaced is refused and
// retires its own connection; the process's other stores stop at their next
// use, and the close at exit touches nothing beside the new file.
TEST(MovedDatabaseTest, AWriteNoticesAloneAndTheOtherStoresFollow) {
    TempDir tmp;
    const auto path = tmp / "marlinde.sqlite";
    ASSERT_NO_FATAL_FAILURE(write_other_profile(tmp.path()));
    {
        auto store = open_local_store_at(path);
        auto second = open_local_store_at(path);
        ASSERT_TRUE(store && second && capture(*store, "mine"));
        rename_over(tmp.path());
        auto refused = capture(*store, "into the new file");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), kMoved);
        auto locked = second->lock();
        ASSERT_FALSE(locked);
        EXPECT_EQ(locked.error().message(), kMoved);
    }
    EXPECT_EQ(items_in(path), 1);
    EXPECT_EQ(logs_in(tmp.path()), std::vector<std::string>{});
}

// A store busy when the move is noticed (a write waiting on another
// process's lock): its log and shared memory leave their names at once, so
// another process opens the new file as it is and writes into it, while the
// busy store finishes into its own file and retires after.
TEST(MovedDatabaseTest, ABusyStoreLeavesTheNamesToTheNewFileAtTheNotice) {
    TempDir tmp;
    const auto path = tmp / "marlinde.sqlite";
    ASSERT_NO_FATAL_FAILURE(write_other_profile(tmp.path()));
    auto store = open_local_store_at(path);
    ASSERT_TRUE(store);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(capture(*store, "mine"));
    {
        auto busy = store->lock();
        ASSERT_TRUE(busy);
        std::filesystem::rename(path, tmp / "kept.sqlite");
        rename_over(tmp.path());
        std::thread look([] { EXPECT_TRUE(look_at_open_files()); });
        look.join();  // it waits for no store
        EXPECT_EQ(logs_in(tmp.path()).size(), 2u) << "set aside while the store is in use";
        SqlProbe newcomer(path);
        EXPECT_EQ(newcomer.text("pragma integrity_check"), "ok");
        EXPECT_EQ(newcomer.integer("select count(*) from items"), 1);
        newcomer.exec("create table written_after (x); insert into written_after values (1)");
    }
    auto locked = store->lock();
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().message(), kMoved);
    EXPECT_EQ(items_in(tmp / "kept.sqlite"), 3);
    EXPECT_EQ(items_in(path), 1);
    EXPECT_EQ(SqlProbe(path).integer("select count(*) from written_after"), 1);
    EXPECT_EQ(logs_in(tmp.path()), std::vector<std::string>{});
}

// Writes gone idle: the log is truncated through a store not in use, and a
// reader in it holds the store up for no time, only the truncation.
TEST(IdleLogTest, IsTruncatedWithoutWaitingForAReader) {
    TempDir tmp;
    const auto path = tmp / "marlinde.sqlite";
    auto store = open_local_store_at(path);
    ASSERT_TRUE(store && capture(*store, "mine"));
    ASSERT_GT(std::filesystem::file_size(path.string() + "-wal"), 0u);
    {
        SqlProbe reader(path);
        reader.exec("begin");
        EXPECT_EQ(reader.integer("select count(*) from items"), 1);
        EXPECT_FALSE(checkpoint_logs());
        EXPECT_GT(std::filesystem::file_size(path.string() + "-wal"), 0u);
        ASSERT_TRUE(store->lock());
        reader.exec("commit");
    }
    EXPECT_TRUE(checkpoint_logs());
    EXPECT_EQ(std::filesystem::file_size(path.string() + "-wal"), 0u);
    EXPECT_EQ(items_in(path), 1);
}

}  // namespace
}  // namespace marlinde::database_file
