#include "core/open_stores.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/database_watch.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/eventually.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde {
namespace {

using testing::SqlProbe;
using testing::TempDir;

const std::string kMoved = "the profile's database was moved or removed; restart Marlinde";

Result<ConsumableItem> capture(LocalStore& store, std::string_view body) {
    return capture_item_in_store(store, body, std::nullopt, std::nullopt, "test", {});
}

std::int64_t items_in(const std::filesystem::path& path) {
    SqlProbe probe(path);
    EXPECT_EQ(probe.text("pragma integrity_check"), "ok") << path;
    return probe.integer("select count(*) from items");
}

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
    {
        auto other = open_local_store_at(tmp / "other.sqlite");
        ASSERT_TRUE(other && capture(*other, "another profile's"));
    }
    if (change.through_link) std::filesystem::create_symlink(tmp / "target.sqlite", path);
    auto store = open_local_store_at(path);
    auto second = open_local_store_at(path);  // as the automatic sync holds one
    ASSERT_TRUE(store && second);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(capture(*store, "mine"));

    change.apply(tmp.path());
    EXPECT_TRUE(open_stores::retire_moved_stores());
    for (LocalStore* each : {&*store, &*second}) {
        auto locked = each->lock();
        ASSERT_FALSE(locked);
        EXPECT_EQ(locked.error().message(), kMoved);
    }
    // Its log, under the name SQLite gave it at the open, is empty: nothing
    // of it is replayed into the new file.
    int logs = 0;
    for (const auto& name : {path, tmp / "target.sqlite"}) {
        std::error_code absent;
        if (auto size = std::filesystem::file_size(name.string() + "-wal", absent); !absent) {
            EXPECT_EQ(size, 0u) << name;
            ++logs;
        }
    }
    EXPECT_EQ(logs, 1);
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

void rename_over(const std::filesystem::path& dir) {
    std::filesystem::rename(dir / "other.sqlite", dir / "marlinde.sqlite");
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
                             true, ""}),
    [](const ::testing::TestParamInfo<Change>& param_info) { return std::string(param_info.param.name); });

// Without the watch: the write that finds the file replaced is refused and
// retires its own connection; the process's other stores stop at their next
// use, and the close at exit touches nothing beside the new file.
TEST(MovedDatabaseTest, AWriteNoticesAloneAndTheOtherStoresFollow) {
    TempDir tmp;
    const auto path = tmp / "marlinde.sqlite";
    {
        auto other = open_local_store_at(tmp / "other.sqlite");
        ASSERT_TRUE(other && capture(*other, "another profile's"));
    }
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
}

// The watch notices a file renamed over without any write.
TEST(DatabaseWatchTest, NoticesAReplacementWithoutAWrite) {
    TempDir tmp;
    const auto path = tmp / "marlinde.sqlite";
    ASSERT_TRUE(open_local_store_at(tmp / "other.sqlite"));
    auto store = open_local_store_at(path);
    ASSERT_TRUE(store && capture(*store, "mine"));
    std::atomic<int> told = 0;
    auto watch = DatabaseWatch::start(path, [&] { ++told; });
    ASSERT_TRUE(watch) << watch.error().joined();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(told, 0);

    rename_over(tmp.path());
    ASSERT_TRUE(testing::eventually([&] { return told == 1; }));
    auto locked = store->lock();
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().message(), kMoved);
}

}  // namespace
}  // namespace marlinde
