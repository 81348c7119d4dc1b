#include "core/database_file/database_watch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "core/database_file/open_files.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/database_files.hpp"
#include "core/testing/eventually.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde {
namespace {

namespace fs = std::filesystem;
using testing::capture;
using testing::eventually;
using testing::items_in;
using testing::kMoved;
using testing::rename_over;
using testing::TempDir;
using testing::write_other_profile;

// Once the writes have gone quiet the watch truncates the log, which it does
// only after a look that found the file in place (a file taken for moved has
// its log moved away): a state that shows the watch has looked since the
// last write, and found nothing.
bool watch_has_looked_since_the_write(const fs::path& database) {
    return eventually([&] {
        std::error_code absent;
        return fs::file_size(database.string() + "-wal", absent) == 0 && !absent;
    });
}

// Runs in `dir` for a relative path; the old folder again afterwards.
class InFolder {
public:
    explicit InFolder(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

TEST(DatabaseWatchTest, NoticesAReplacementWithoutAWriteAndNothingBefore) {
    TempDir tmp;
    const auto path = tmp / "marlinde.sqlite";
    ASSERT_NO_FATAL_FAILURE(write_other_profile(tmp.path()));
    auto store = open_local_store_at(path);
    ASSERT_TRUE(store);
    std::atomic<int> told = 0;
    auto watch = DatabaseWatch::start(path, [&] { ++told; });
    ASSERT_TRUE(watch && *watch) << watch.error().joined();
    ASSERT_TRUE(capture(*store, "mine"));
    ASSERT_TRUE(watch_has_looked_since_the_write(path));
    EXPECT_EQ(told, 0);
    ASSERT_TRUE(store->lock());

    rename_over(tmp.path());
    ASSERT_TRUE(eventually([&] { return told == 1; }));
    auto locked = store->lock();
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().message(), kMoved);
    watch->reset();
    EXPECT_EQ(items_in(path), 1);
}

// Every way of writing a path to a file that stays where it is: the store
// goes on, the watch tells nothing, an open at the same path is no open at
// a moved one.
TEST(DatabaseWatchTest, NoPathFormOfAFileThatStaysIsTakenForMoved) {
    TempDir tmp;
    fs::create_directories(tmp / "deep" / "real");
    fs::create_directories(tmp / "p");
    fs::create_symlink(tmp / "deep" / "real", tmp / "lnk");  // lnk/.. is deep, not the folder lnk lies in
    fs::create_directories(tmp / "deep" / "p");
    fs::create_symlink(tmp / "p", tmp / "linked");
    fs::create_symlink(tmp / "p" / "target.sqlite", tmp / "p" / "link.sqlite");
    const struct {
        const char* name;
        std::string path;
        fs::path file;  // where the file lies
        bool relative;
    } forms[] = {
        {"relative", "p/rel.sqlite", tmp / "p" / "rel.sqlite", true},
        {"dot slash", "./p/dot.sqlite", tmp / "p" / "dot.sqlite", true},
        {"double slashes", (tmp / "").string() + "/p//double.sqlite", tmp / "p" / "double.sqlite", false},
        {"a linked folder", (tmp / "linked" / "folder.sqlite").string(), tmp / "p" / "folder.sqlite", false},
        {"a link to the file", (tmp / "p" / "link.sqlite").string(), tmp / "p" / "target.sqlite", false},
        {"a link then ..", (tmp / "lnk" / ".." / "p" / "up.sqlite").string(), tmp / "deep" / "p" / "up.sqlite", false},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        std::optional<InFolder> in_folder;
        if (form.relative) in_folder.emplace(tmp.path());
        {
            auto store = open_local_store_at(form.path);
            ASSERT_TRUE(store) << store.error().joined();
            std::atomic<int> told = 0;
            auto watch = DatabaseWatch::start(form.path, [&] { ++told; });
            ASSERT_TRUE(watch && *watch) << watch.error().joined();
            ASSERT_TRUE(capture(*store, "mine"));
            ASSERT_TRUE(watch_has_looked_since_the_write(form.file));
            EXPECT_EQ(told, 0);
            EXPECT_FALSE(database_file::look_at_open_files());
            EXPECT_TRUE(capture(*store, "and more"));
            EXPECT_FALSE(database_file::moved_at(form.path));
            auto second = open_local_store_file(form.path);
            EXPECT_TRUE(second) << second.error().joined();
        }
        EXPECT_EQ(items_in(form.file), 2);
    }
}

// A path that cannot be looked at for a while (here a link on the way made
// a loop) is looked at again; the store neither retires nor is told moved.
TEST(DatabaseWatchTest, APathThatCannotBeLookedAtIsNoMove) {
    TempDir tmp;
    fs::create_directories(tmp / "real");
    fs::create_symlink(tmp / "real", tmp / "lnk");
    const auto path = tmp / "lnk" / "marlinde.sqlite";
    {
        auto store = open_local_store_at(path);
        ASSERT_TRUE(store && capture(*store, "mine"));
        fs::remove(tmp / "lnk");
        fs::create_symlink(tmp / "lnk", tmp / "lnk");
        EXPECT_FALSE(database_file::look_at_open_files());
        EXPECT_FALSE(database_file::moved_at(path));
        EXPECT_TRUE(capture(*store, "while it cannot be looked at"));
        fs::remove(tmp / "lnk");
        fs::create_symlink(tmp / "real", tmp / "lnk");
        EXPECT_TRUE(capture(*store, "once it can"));
    }
    EXPECT_EQ(items_in(path), 3);
}

}  // namespace
}  // namespace marlinde
