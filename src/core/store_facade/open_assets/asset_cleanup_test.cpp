/*
 * Runs the orphan and the thumbnail clean-up against files on disk, both directly and through
 * open_local_store_at. The fixture tests set up rows, pending journal entries and files below one
 * data directory, run a clean-up, and check which files survive, what the summary counts and which
 * warnings were logged. The AssetCleanupOpenTest cases use a directory of their own, because there
 * the way the database is opened decides the outcome. Most cases pair something that must go with
 * something that must stay, so a clean-up that did nothing would fail as surely as one that
 * deleted too much.
 */
#include "core/store_facade/open_assets/asset_cleanup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/assets/asset_write_guard.hpp"
#include "core/assets/draft_checks.hpp"
#include "core/assets/thumbnails.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/asset_test_support.hpp"
#include "core/testing/log_capture.hpp"

namespace marlinde {
namespace {

using testing::bytes_of;
using testing::LogCapture;
namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Paths given to the helpers are relative to the data directory and resolved with at(). Rows and
// journal entries are changed with plain SQL through probe(), so a test can create states that the
// store's own calls would not write.
class AssetCleanupTest : public testing::AssetStoreTest {
protected:
    void touch(const std::string& relative, std::string_view text = "x") {
        testing::write_file(at(relative), bytes_of(text));
    }
    // symlink_status does not follow a link in the last component, so a link counts as existing by
    // itself, even when its target is gone. Links among the parent folders are still followed.
    bool exists(const std::string& relative) { return fs::exists(fs::symlink_status(at(relative))); }

    // Adds a pending journal entry whose payload names one file. The entity is item_9 whatever the
    // path says, so a file kept because of it is kept for the relativePath in the payload. The
    // counter gives each entry its own id: op_0, then op_1.
    void add_pending_create(const std::string& relative_path) {
        probe().exec(
            fmt::format("insert into op_log (id, entity_type, entity_id, op_type, payload, created_at, client_op_id, "
                        "payload_version, sync_status) values ('op_{0}', 'item', 'item_9', 'item.create', "
                        "'{{\"assets\":[{{\"relativePath\":\"{1}\"}}]}}', 'x', 'op_{0}', 6, 'pending')",
                        pending_count_++, relative_path));
    }

    // A sparse file of `size` bytes with the given modification time.
    void sparse_file(const fs::path& path, std::uint64_t size, int age_seconds) {
        fs::create_directories(path.parent_path());
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate sets the length without writing data, so files of 100 MiB and more cost almost
        // no disk space or time while their reported size is the full one.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        timespec times[2];
        // Index 0 is the access time and index 1 the modification time. A larger age_seconds makes
        // an older file: 1000 lies one second further back than 999.
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - age_seconds;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }

    int pending_count_ = 0;
};

// With item_assets dropped, a query of that table must fail. Both clean-ups succeeding therefore
// shows that they return before reading the database when their area folder does not exist.
TEST_F(AssetCleanupTest, NothingToDoWithoutTheAreasAndTheDatabaseIsNotRead) {
    probe().exec("drop table item_assets");
    auto orphans = cleanup_orphan_item_asset_files(store());
    ASSERT_TRUE(orphans) << orphans.error().joined();
    auto thumbnails = cleanup_stale_item_asset_thumbnails(store(), kThumbnailCacheHighMark, kThumbnailCacheLowMark);
    ASSERT_TRUE(thumbnails) << thumbnails.error().joined();
    // The file's name is not even of the program's own form, but creating it creates assets/items.
    // That is enough to make the clean-up read the rows, and it now fails on the missing table.
    touch("assets/items/x");
    EXPECT_FALSE(cleanup_orphan_item_asset_files(store()));
}

// Covers the three ways a file survives the walk: a row names it, a pending entry names it, or it
// is not a regular file in the program's own layout. The summary must count what was deleted and
// nothing else.
TEST_F(AssetCleanupTest, OrphanWalkDeletesOnlyItsOwnUnnamedFiles) {
    Bytes bytes = bytes_of("x");
    register_asset(asset_for("asset_1", "item_1", bytes), bytes);
    // asset_3 has no row; the pending entry alone protects it. That makes the second run below
    // meaningful, once the entry is no longer pending.
    touch("assets/items/item_2/asset_3.png");
    add_pending_create("assets/items/item_2/asset_3.png");
    // Ours, named by nothing: deleted.
    const std::vector<std::string> ours = {
        "assets/items/item_1/asset_2.png",
        "assets/items/item_1/.asset_1.png.0f8e4a52-1111-4222-8333-944445555666.tmp",
        "assets/items/item_1/.marlinde-asset-Ab12Cd.tmp",
        "assets/items/item_6/asset_4",
    };
    // Not in the layout this program writes: left alone.
    const std::vector<std::string> foreign = {
        "assets/items/item_1/notes.txt",
        "assets/items/loose.bin",
        "assets/items/item_1/ASSET_1.png",
        "assets/items/item_3/deep/er/file",
        "assets/items/gallery/asset_5.png",
        "assets/items/item_1/asset_6.PNG",
        "outside/asset_7.png",
    };
    for (const auto& path : ours) touch(path);
    for (const auto& path : foreign) touch(path);
    // item_4 is empty from the start, while item_6 becomes empty only when its one file is
    // deleted. Both kinds of folder must go.
    fs::create_directories(at("assets/items/item_4"));
    fs::create_symlink(at("assets/items/item_1/asset_1.png"), at("assets/items/link.png"));
    // The link has a name of the program's own form and no row, so only its being a link keeps it.
    // Its target, outside the area, is among the foreign files checked below.
    fs::create_symlink(at("outside/asset_7.png"), at("assets/items/item_1/asset_7.png"));

    auto summary = cleanup_orphan_item_asset_files(store());
    ASSERT_TRUE(summary) << summary.error().joined();
    EXPECT_TRUE(exists("assets/items/item_1/asset_1.png"));
    EXPECT_TRUE(exists("assets/items/item_2/asset_3.png"));
    for (const auto& path : ours) EXPECT_FALSE(exists(path)) << path;
    for (const auto& path : foreign) EXPECT_TRUE(exists(path)) << path;
    EXPECT_TRUE(exists("assets/items/link.png"));
    EXPECT_TRUE(exists("assets/items/item_1/asset_7.png"));  // a link, never ours
    EXPECT_FALSE(exists("assets/items/item_4"));
    EXPECT_FALSE(exists("assets/items/item_6"));
    EXPECT_EQ(summary->files_removed, ours.size());
    // The two are item_4 and item_6. item_1 still holds asset_1 and foreign files, item_2 its
    // protected file, item_3 a deeper tree, and gallery is no item folder by its name.
    EXPECT_EQ(summary->directories_removed, 2u);

    // Once the entry is pushed, its file is no longer protected.
    probe().exec("update op_log set sync_status = 'synced'");
    ASSERT_TRUE(cleanup_orphan_item_asset_files(store()));
    EXPECT_FALSE(exists("assets/items/item_2"));
    // item_2 went together with its last file, but the area folder itself is never removed as an
    // empty one.
    EXPECT_TRUE(fs::is_directory(at("assets/items")));
}

// A row written by an older version or another device may spell its path
// otherwise than this program does; the file it names is never an orphan.
TEST_F(AssetCleanupTest, AFileIsKeptUnderEverySpellingOfItsPath) {
    // Each pair holds the path as the row spells it and the place where the file really stands.
    // They cover a doubled slash, a "." component, a ".." component and backslashes.
    const std::vector<std::pair<std::string, std::string>> spellings = {
        {"assets/items//item_1/asset_1.png", "assets/items/item_1/asset_1.png"},
        {"assets/items/./item_2/asset_2.png", "assets/items/item_2/asset_2.png"},
        {"assets/items/item_9/../item_3/asset_3.png", "assets/items/item_3/asset_3.png"},
        {"assets\\items\\item_4\\asset_4.png", "assets/items/item_4/asset_4.png"},
    };
    for (const auto& [row, file] : spellings) {
        // Takes the ids out of the path. In assets/items/item_1/asset_1.png the last slash is at
        // 19 and the size is 31, so the name starts at 20 and runs 31 - 19 - 5 = 7 characters,
        // asset_1; the 5 covers the slash and ".png". The item starts after the 13 characters of
        // "assets/items/" and has 19 - 13 = 6, item_1.
        auto id = file.substr(file.rfind('/') + 1, file.size() - file.rfind('/') - 5);
        auto item = file.substr(13, file.rfind('/') - 13);
        // The last argument keeps register_asset from writing the file at the row's own spelling;
        // touch() then puts it at the plain path. Row and file thus meet only if the clean-up
        // normalizes the path.
        register_asset(asset_for(id, item, bytes_of("x"), "image", "image/png", row), bytes_of("x"), false);
        touch(file);
    }
    add_pending_create("assets/items/item_5//asset_5.png");
    touch("assets/items/item_5/asset_5.png");
    // The control: this file must go, which shows that the walk ran and did not just leave
    // everything in item_1 alone.
    touch("assets/items/item_1/asset_9.png");  // named by nothing

    ASSERT_TRUE(cleanup_orphan_item_asset_files(store()));
    for (const auto& [row, file] : spellings) EXPECT_TRUE(exists(file)) << row;
    EXPECT_TRUE(exists("assets/items/item_5/asset_5.png"));
    EXPECT_FALSE(exists("assets/items/item_1/asset_9.png"));
}

// A linked area folder would lead the walks to files elsewhere: nothing is
// deleted through it.
TEST_F(AssetCleanupTest, LinkedAreaFoldersAreNeverEntered) {
    struct Case {
        std::string link;  // replaced by a link to outside/<link>
        std::string file;  // an orphan of our own form below it
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"assets", "assets/items/item_1/asset_9.png", "skip orphan asset cleanup reason=asset-area-is-not-a-directory"},
        {"assets/items", "assets/items/item_1/asset_9.png",
         "skip orphan asset cleanup reason=asset-area-is-not-a-directory"},
        {"cache", "cache/assets/items/item_1/asset_9/thumb_v1_320_ab.png",
         "skip thumbnail cache cleanup reason=cache-area-is-not-a-directory"},
        {"cache/assets/items", "cache/assets/items/item_1/asset_9/thumb_v1_320_ab.png",
         "skip thumbnail cache cleanup reason=cache-area-is-not-a-directory"},
    };
    // Every case starts from removed trees, so only one of the two areas exists at a time. The
    // clean-up of the other area finds nothing and logs nothing, which is why exactly one warning
    // is expected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        fs::remove_all(at("assets"));
        fs::remove_all(at("cache"));
        fs::remove_all(at("outside"));
        auto target = at("outside/" + c.link);
        // Puts the file where the link will lead. For the link assets/items, the rest of the file
        // path is /item_1/asset_9.png, so the file is written to
        // outside/assets/items/item_1/asset_9.png. Through the link it is then reachable as
        // c.file.
        touch("outside/" + c.link + c.file.substr(c.link.size()));
        fs::create_directories(at(c.link).parent_path());
        fs::create_directory_symlink(target, at(c.link));
        LogCapture logs;
        auto orphans = cleanup_orphan_item_asset_files(store());
        auto thumbnails = cleanup_stale_item_asset_thumbnails(store(), kThumbnailCacheHighMark, kThumbnailCacheLowMark);
        ASSERT_TRUE(orphans && thumbnails);
        EXPECT_TRUE(exists(c.file));
        auto warnings = logs.at(LogLevel::Warn);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].message, c.warning);
    }
}

// One orphan serves as the bait for both halves. While a foreign database lies beside the store's
// own it must survive with a warning; beside the program's own side files it must be deleted
// without one.
TEST_F(AssetCleanupTest, OrphanCleanupDeletesNothingThatMayBelongToAnotherDatabase) {
    touch("assets/items/item_1/asset_0.bin");
    struct Case {
        std::string label;
        std::function<void()> arrange;
        std::string reason;
    };
    // The file notes has no telling extension and is recognized by its content. The explicit
    // length of 20 keeps the zero byte inside the literal (15 characters, the zero, then "rest");
    // without it the string would end before the zero, which is part of SQLite's 16-byte header.
    const std::vector<Case> cases = {
        {"other database by name", [&] { touch("work.sqlite", ""); },
         "reason=other-database-in-data-directory file=work.sqlite"},
        {"other database by header", [&] { touch("notes", std::string("SQLite format 3\0rest", 20)); },
         "reason=other-database-in-data-directory file=notes"},
        {"another database's rollback snapshot",
         [&] { touch("work.sqlite.rollback-v0-to-v1-20240101T000000.000Z-1.sqlite", ""); },
         "reason=other-database-in-data-directory file=work.sqlite.rollback-v0-to-v1-20240101T000000.000Z-1.sqlite"},
        {"a database named like an import's snapshot but not of its form",
         [&] { touch("marlinde.rollback-before-upgrade.sqlite", ""); },
         "reason=other-database-in-data-directory file=marlinde.rollback-before-upgrade.sqlite"},
    };
    for (const auto& c : cases) {
        c.arrange();
        LogCapture logs;
        auto summary = cleanup_orphan_item_asset_files(store());
        ASSERT_TRUE(summary) << c.label;
        EXPECT_TRUE(summary->skipped) << c.label;
        EXPECT_TRUE(exists("assets/items/item_1/asset_0.bin")) << c.label;
        auto warnings = logs.at(LogLevel::Warn);
        ASSERT_EQ(warnings.size(), 1u) << c.label;
        EXPECT_EQ(warnings[0].message, "skip orphan asset cleanup " + c.reason) << c.label;
        // Takes away what this case added, so that the next one has a single foreign database and
        // its warning names the right file.
        for (const auto& entry : fs::directory_iterator(data()))
            if (!entry.path().filename().string().starts_with("marlinde.sqlite") && entry.path().filename() != "assets")
                fs::remove(entry.path());
    }

    // What this program itself writes beside the database does not count as
    // another database: each of these alone leaves the clean-up running.
    const std::string uuid = "0b4f3c1e-2d5a-4e6f-8a7b-9c0d1e2f3a4b";
    const std::vector<std::string> own = {
        "marlinde.sqlite.rollback-v0-to-v1-20240101T000000.000Z-1.sqlite",
        "marlinde.sqlite.rollback-v0-to-v1-20240101T000000.000Z-1.rollback.tmp",
        "marlinde.sqlite-journal",
        "marlinde.sqlite.import-intent",
        "marlinde.sqlite.import-intent.tmp",
        "marlinde.rollback-20260309-174501-" + uuid + ".sqlite",
        "marlinde.rollback-20260309-174501-" + uuid + ".sqlite-journal",
    };
    for (const auto& name : own) {
        // Written anew for each name, because every successful pass deletes it.
        touch("assets/items/item_1/asset_0.bin");
        touch(name, "SQLite format 3");
        LogCapture logs;
        auto summary = cleanup_orphan_item_asset_files(store());
        ASSERT_TRUE(summary) << name;
        EXPECT_FALSE(summary->skipped) << name;
        EXPECT_FALSE(exists("assets/items/item_1/asset_0.bin")) << name;
        EXPECT_TRUE(logs.at(LogLevel::Warn).empty()) << name;
        fs::remove(at(name));
    }
}

// A database file made by this very open cannot have rows for files that were there before it. The
// first open must therefore keep them all, and only an open that finds the database in place may
// delete.
TEST(AssetCleanupOpenTest, AFreshDatabaseInADirectoryWithAssetsDeletesNothing) {
    testing::TempDir tmp;
    testing::write_file(tmp / "assets/items/item_1/asset_0.bin", bytes_of("x"));
    LogCapture logs;
    auto store = open_local_store_at(tmp / "new.sqlite");
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->created_database_file());
    EXPECT_TRUE(fs::exists(tmp / "assets/items/item_1/asset_0.bin"));
    auto warnings = logs.at(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "skip orphan asset cleanup reason=database-file-created-by-this-open");

    // Opened again, the file is its own and the orphan goes.
    store = open_local_store_at(tmp / "new.sqlite");
    ASSERT_TRUE(store);
    // The flag belongs to the handle and tells of its own open, not of the file: the same path
    // gave true before and gives false now.
    EXPECT_FALSE(store->created_database_file());
    EXPECT_FALSE(fs::exists(tmp / "assets/items/item_1/asset_0.bin"));
}

// Another program's folders of the same names beside a database given on
// the command line survive every open.
TEST(AssetCleanupOpenTest, ForeignTreesBesideTheDatabaseSurviveOpens) {
    testing::TempDir tmp;
    const std::vector<std::string> foreign = {"assets/items/logo.png", "assets/items/icons/app.svg",
                                              "cache/assets/items/gallery/hero.png"};
    for (const auto& path : foreign) testing::write_file(tmp / path, bytes_of("x"));
    // Two opens are needed: the first creates notes.db and skips the orphan clean-up for that
    // reason, so only the second really puts the foreign names to the test.
    for (int open = 0; open < 2; ++open) ASSERT_TRUE(open_local_store_at(tmp / "notes.db"));
    for (const auto& path : foreign) EXPECT_TRUE(fs::exists(tmp / path)) << path;
}

TEST(AssetCleanupOpenTest, InMemoryDatabaseNeverDeletes) {
    testing::TempDir tmp;
    testing::write_file(tmp / "assets/items/item_1/asset_0.bin", bytes_of("x"));
    auto previous = fs::current_path();
    // The working directory is moved so that assets/items, seen as a relative path, is the bait
    // tree. A clean-up that took ":memory:" for a file in the current directory would find it
    // there.
    fs::current_path(tmp.path());
    LogCapture logs;
    auto store = open_local_store_at(":memory:");
    // Put back before the first assertion: a failing ASSERT returns from the test at once, and the
    // later tests would run in a directory that is about to be removed.
    fs::current_path(previous);
    ASSERT_TRUE(store);
    EXPECT_TRUE(fs::exists(tmp / "assets/items/item_1/asset_0.bin"));
    auto warnings = logs.at(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "skip orphan asset cleanup reason=database-has-no-plain-file");
}

// Plays a capture stopped between writing its files and committing their rows. At that moment
// nothing in the database names the files, so only the asset write guard keeps the clean-up of
// another handle from taking them for orphans.
TEST_F(AssetCleanupTest, UncommittedFilesSurviveTheOpenOfASecondHandle) {
    insert_item("item_1");
    DecodedCaptureAssetDraft draft;
    draft.kind = CaptureAssetKind::File;
    draft.original_filename = "a.txt";
    draft.bytes = bytes_of("in flight");
    std::vector<DecodedCaptureAssetDraft> drafts = {draft};

    // The guard is taken before the store's lock and before any file is written, and is held until
    // the rows are committed. Files written without it could be deleted by a walk already under
    // way.
    auto guard = acquire_asset_write_guard(store());
    ASSERT_TRUE(guard) << guard.error().joined();
    auto db = store().lock();
    ASSERT_TRUE(db);
    auto records = prepare_capture_assets("item_1", drafts, "t");
    ASSERT_TRUE(records);
    auto written = write_capture_asset_files(data(), *records, drafts);
    ASSERT_TRUE(written);

    std::atomic<bool> opened{false};
    std::thread second([&] {
        auto other = reopen();  // runs the orphan clean-up
        opened = true;
    });
    // Gives the second open time to reach the guard. If the clean-up did not wait, opened would
    // most likely be true by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(opened) << "the clean-up must wait for the write to commit";
    auto tx = sql::Transaction::begin(**db, sql::Transaction::Kind::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(insert_item_asset_row(*db, *records));
    ASSERT_TRUE(tx->commit());
    { auto release = std::move(*guard); }
    { auto unlock = std::move(*db); }
    // Joined only after both the guard and the store's lock are released; the second open waits
    // for the guard, so joining earlier would never return.
    second.join();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(fs::exists(written->front()));
}

TEST_F(AssetCleanupTest, WriteGuardHoldsAnAdvisoryLockOtherProcessesSee) {
    auto guard = acquire_asset_write_guard(store());
    ASSERT_TRUE(guard);
    auto lock_path = asset_lock_file_path(db_path_);
    EXPECT_EQ(testing::mode_of(lock_path), 0600u);
    // The child opens the lock file itself instead of using an inherited descriptor. flock belongs
    // to the open file description, so an inherited one would share the parent's lock and could
    // not conflict with it.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = ::open(lock_path.c_str(), O_RDWR);
        // EWOULDBLOCK tells a lock held elsewhere from other failures. The result travels as the
        // exit status, and _exit ends the child without running the exit handlers it inherited
        // from the test program.
        bool busy = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::_exit(busy ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process could take the asset lock";
}

// A thumbnail stays only if it is the current one of an asset of kind image. Three stale ones must
// go: another name beside the current one, one of a non-image asset, and one of an asset without a
// row.
TEST_F(AssetCleanupTest, ThumbnailWalkKeepsCurrentThumbnailsOfImageAssetsOnly) {
    Bytes bytes = bytes_of("image bytes");
    auto image = asset_for("asset_1", "item_1", bytes);
    // The MIME type is image/png but the kind is file, so a thumbnail path can be computed for it
    // and yet its thumbnail is stale.
    auto file = asset_for("asset_2", "item_1", bytes, "file", "image/png", "assets/items/item_1/asset_2.png");
    register_asset(image, bytes);
    register_asset(file, bytes);
    auto current = *item_asset_thumbnail_relative_path(image);
    touch(current);
    touch("cache/assets/items/item_1/asset_1/thumb_v1_320_" + std::string(64, '0') + ".png");
    touch(*item_asset_thumbnail_relative_path(file));
    touch("cache/assets/items/item_9/asset_9/thumb_v1_320_" + std::string(64, 'a') + ".jpg");
    // Not in the layout this program writes: left alone.
    touch("cache/assets/items/item_8/asset_8/thumb.png");
    touch("cache/assets/items/gallery/hero.png");
    touch("outside/target/thumb_v1_320_ab.png");
    fs::create_directory_symlink(at("outside/target"), at("cache/assets/items/item_1/asset_7"));

    auto summary = cleanup_stale_item_asset_thumbnails(store(), kThumbnailCacheHighMark, kThumbnailCacheLowMark);
    ASSERT_TRUE(summary) << summary.error().joined();
    EXPECT_TRUE(exists(current));
    EXPECT_FALSE(exists("cache/assets/items/item_1/asset_1/thumb_v1_320_" + std::string(64, '0') + ".png"));
    // The asset folder emptied by the deletion goes too, and for item_9 below the item folder
    // above it as well.
    EXPECT_FALSE(exists("cache/assets/items/item_1/asset_2"));
    EXPECT_FALSE(exists("cache/assets/items/item_9"));
    EXPECT_TRUE(exists("cache/assets/items/item_8/asset_8/thumb.png"));
    EXPECT_TRUE(exists("cache/assets/items/gallery/hero.png"));
    EXPECT_TRUE(exists("cache/assets/items/item_1/asset_7"));
    EXPECT_TRUE(exists("outside/target/thumb_v1_320_ab.png"));
    EXPECT_EQ(summary->stale_removed, 3u);
    EXPECT_EQ(summary->trimmed, 0u);
}

TEST_F(AssetCleanupTest, ThumbnailBudgetTrimsOldestFirst) {
    struct Case {
        int files;
        std::uint64_t each;
        int expect_trimmed;
    };
    // Four files of 128 MiB make 512 MiB, exactly the high mark and not above it, so nothing is
    // trimmed. Six of 100 MiB make 600 MiB; removing the oldest leaves 500, then 400, then 300,
    // the first total within the low mark of 384 MiB, so three go.
    const std::vector<Case> cases = {{4, 128 * kMiB, 0}, {6, 100 * kMiB, 3}};
    // Runs on across the cases, so no asset id or content repeats.
    int asset_number = 0;
    for (const auto& c : cases) {
        probe().exec("delete from item_assets");
        fs::remove_all(at("cache"));
        std::vector<std::string> paths;
        for (int i = 0; i < c.files; ++i) {
            Bytes bytes = bytes_of("image " + std::to_string(asset_number));
            auto asset = asset_for("asset_" + std::to_string(asset_number++), "item_1", bytes);
            register_asset(asset, bytes, false);
            paths.push_back(*item_asset_thumbnail_relative_path(asset));
            sparse_file(at(paths.back()), c.each, 1000 - i);  // the first is the oldest
        }
        auto summary = cleanup_stale_item_asset_thumbnails(store(), kThumbnailCacheHighMark, kThumbnailCacheLowMark);
        ASSERT_TRUE(summary) << summary.error().joined();
        EXPECT_EQ(summary->trimmed, static_cast<std::uint64_t>(c.expect_trimmed));
        // The files were made oldest first, so those with an index below the trimmed count are
        // gone and the rest remain.
        for (int i = 0; i < c.files; ++i) EXPECT_EQ(exists(paths[i]), i >= c.expect_trimmed) << i;
    }
}

// An image row whose type has no thumbnail form makes the thumbnail clean-up fail as a whole,
// before it deletes anything. The orphan clean-up does not depend on the type and still succeeds.
TEST_F(AssetCleanupTest, UnsupportedImageTypeFailsTheThumbnailCleanupOnly) {
    auto webp = asset_for("asset_w", "item_1", bytes_of("RIFF"), "image", "image/webp");
    register_asset(webp, bytes_of("RIFF"));
    touch("cache/assets/items/item_1/asset_w/thumb_v1_320_ab.png");
    auto failed = cleanup_stale_item_asset_thumbnails(store(), kThumbnailCacheHighMark, kThumbnailCacheLowMark);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "unsupported capture asset mime type: image/webp");
    EXPECT_TRUE(exists("cache/assets/items/item_1/asset_w/thumb_v1_320_ab.png"));
    EXPECT_TRUE(cleanup_orphan_item_asset_files(store()));
    EXPECT_TRUE(exists(webp.relative_path));

    // At store open both failures are warnings and the store opens.
    touch("assets/items/item_1/asset_5.bin");
    // A pending payload that cannot be decoded might name any file, so the orphan clean-up has to
    // fail rather than delete. asset_5.bin, an orphan by every other measure, must therefore still
    // stand at the end.
    probe().exec(
        "insert into op_log (id, entity_type, entity_id, op_type, payload, created_at, client_op_id, "
        "payload_version, sync_status) values ('op_bad', 'item', 'i', 'item.create', 'not json', 'x', "
        "'op_bad', 6, 'pending')");
    LogCapture logs;
    auto reopened = open_local_store_at(db_path_);
    ASSERT_TRUE(reopened);
    auto warnings = logs.at(LogLevel::Warn);
    // The order is checked too: the orphan clean-up comes first, and its failure does not keep the
    // thumbnail clean-up from running.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].message,
              "orphan asset cleanup during profile open failed: decode pending sync asset payload");
    EXPECT_EQ(warnings[1].message,
              "thumbnail cache cleanup during profile open failed: unsupported capture asset mime type: image/webp");
    EXPECT_TRUE(exists("assets/items/item_1/asset_5.bin"));
}

}  // namespace
}  // namespace marlinde
