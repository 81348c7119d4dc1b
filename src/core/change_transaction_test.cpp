/*
 * Checks that a store refuses writes once its database file is no longer at the path it was opened
 * from, and that writes go through where nothing moved. The first test pairs each way of losing
 * the file with each kind of write: it opens a store, captures one item, moves the file away, runs
 * the write, then inspects what is left on disk with separate probes. The second runs two writes
 * on an in-memory store and on a file left in place. Order matters in the first test: the store
 * must be open and hold its item before the file goes.
 */
#include "core/change_transaction.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/mutation.hpp"
#include "core/store_facade/items/query.hpp"
#include "core/store_facade/items/star.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/preferences/capture_preferences.hpp"
#include "core/store_facade/spaces/spaces.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "core/store_facade/sync_apply/snapshot.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde {
namespace {

namespace fs = std::filesystem;

// Drops the value and keeps the error, so that operations with different result types fit the one
// signature that Write::run has.
template <class T>
Result<void> done(Result<T> result) {
    if (!result) return result.error();
    return ok();
}

// A store kept open while its profile's database goes away under it (the
// folder removed, the file renamed, a file-level restore or a sync tool
// putting another file in its place): every kind of write is refused with
// the message that says what to do, and nothing is written, neither into the
// file the store still has open nor into the one now at its path.
TEST(DatabaseInPlace, WritesIntoAMovedRemovedOrReplacedDatabaseAreRefused) {
    // One way of losing the file, applied while the store is open. `other` is a second database
    // outside the folder, used only by the replacement.
    struct Vanishing {
        std::string name;
        std::function<void(const fs::path& folder, const fs::path& database, const fs::path& other)> apply;
    };
    // The case decides which probes run further down: after the removal neither file exists and
    // both are skipped, after the rename only "renamed.sqlite" is read, after the replacement only
    // the file at the original path.
    const std::vector<Vanishing> vanishings = {
        {"folder removed", [](const fs::path& folder, const fs::path&, const fs::path&) { fs::remove_all(folder); }},
        {"file renamed", [](const fs::path& folder, const fs::path& database,
                            const fs::path&) { fs::rename(database, folder / "renamed.sqlite"); }},
        // As a restore does: the store's -wal and -shm stay beside the new file.
        {"file replaced",
         [](const fs::path&, const fs::path& database, const fs::path& other) { fs::rename(other, database); }},
    };
    // Mode and kind keep their default, File. The lambda below captures this draft by reference,
    // so it has to outlive `writes`.
    DecodedCaptureAssetDraft attachment;
    attachment.original_filename = "note.txt";
    attachment.mime_type = "text/plain";
    attachment.bytes = {'h', 'i'};
    struct Write {
        std::string name;
        std::function<Result<void>(LocalStore&, const std::string& item_id)> run;
    };
    // Each entry gets the id of the item captured beforehand; edit, star and snapshot use it, the
    // others ignore it.
    const std::vector<Write> writes = {
        {"capture",
         [](LocalStore& store, const std::string&) {
             return done(capture_item_in_store(store, "lost?", std::nullopt, std::nullopt, "test", {}));
         }},
        {"capture with an attachment",
         [&](LocalStore& store, const std::string&) {
             return done(capture_item_in_store(store, "", std::nullopt, std::nullopt, "test", {attachment}));
         }},
        {"edit",
         [](LocalStore& store, const std::string& id) { return done(update_item_body_in_store(store, id, "x")); }},
        {"star",
         [](LocalStore& store, const std::string& id) { return done(set_item_starred_in_store(store, id, true)); }},
        {"new space",
         [](LocalStore& store, const std::string&) {
             return done(create_space_in_store(store, "Lost", "space_type_other"));
         }},
        {"capture preferences",
         [](LocalStore& store, const std::string&) {
             return done(write_capture_preferences(store, default_capture_preferences()));
         }},
        {"sync pause", [](LocalStore& store, const std::string&) { return done(set_sync_paused(store, true)); }},
        {"pulled page",
         [](LocalStore& store, const std::string&) {
             SyncEvent event{.client_op_id = "op_remote",
                             .entity_type = "item",
                             .entity_id = "item_remote",
                             .op_type = "item.create",
                             .payload_version = 6,
                             .payload = json::JsonValueText(nlohmann::json{{"body", "lost?"}}),
                             .client_created_at = "2026-01-01T00:00:00+00:00",
                             .server_seq = 1};
             return done(apply_sync_events(store, {event}));
         }},
        {"snapshot",
         [](LocalStore& store, const std::string& id) {
             // The listing runs after the file has gone and still has to succeed, since value()
             // and at(0) depend on it: only the write is expected to be refused. The changed id
             // makes the item a new row, so an applied snapshot would raise the item count from 1
             // to 2.
             SyncSnapshot snapshot{
                 .payload_version = 6, .created_at = "t", .space_types = {}, .spaces = {}, .items = {}};
             auto item = list_items_in_store(store, "inbox", std::nullopt).value().at(0);
             item.id = id + "_copy";
             snapshot.items.push_back(item);
             return done(apply_sync_snapshot(store, snapshot));
         }},
    };
    for (const auto& vanishing : vanishings) {
        for (const auto& write : writes) {
            SCOPED_TRACE(write.name + ", " + vanishing.name);
            // A fresh folder and store for each pair, because a refused write leaves the store
            // unusable for the next one.
            testing::TempDir dir;
            const fs::path folder = dir.path() / "profile";
            const fs::path database = folder / "marlinde.sqlite";
            const fs::path other = dir.path() / "other.sqlite";
            auto store = open_local_store_at(database);
            ASSERT_TRUE(store) << store.error().joined();
            auto existing = capture_item_in_store(*store, "kept", std::nullopt, std::nullopt, "test", {});
            ASSERT_TRUE(existing) << existing.error().joined();
            // The store is a temporary that is gone after this statement, so no handle from here
            // is open when the file is renamed over the profile's database.
            ASSERT_TRUE(open_local_store_at(other));  // an empty profile's database

            vanishing.apply(folder, database, other);
            auto written = write.run(*store, existing->id);
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().message(), "the profile's database was moved or removed; restart Marlinde");

            // The store has stopped using its connection; the file it had,
            // where it still is, holds nothing of the refused write.
            auto db = store->lock();
            ASSERT_FALSE(db);
            EXPECT_EQ(db.error().message(), "the profile's database was moved or removed; restart Marlinde");
            if (fs::exists(folder / "renamed.sqlite")) {
                testing::SqlProbe open_file(folder / "renamed.sqlite");
                // The "kept" capture accounts for the one journal entry and the one item; a second
                // capture getting through would make both 2. Pause and preferences are looked up
                // by their own keys, as they add no item.
                EXPECT_EQ(open_file.integer("select count(*) from op_log"), 1);
                EXPECT_EQ(open_file.integer("select count(*) from items"), 1);
                EXPECT_EQ(open_file.integer("select count(*) from sync_state where key = 'paused'"), 0);
                EXPECT_EQ(open_file.integer("select count(*) from app_settings where key = 'capture.preferences'"), 0);
            }
            if (fs::exists(database)) {
                testing::SqlProbe at_path(database);
                EXPECT_EQ(at_path.integer("select count(*) from items"), 0);
                EXPECT_EQ(at_path.integer("select count(*) from op_log"), 0);
            }
            // Attachment files would land in "assets" beside the database, outside the
            // transaction, so a rollback alone would not take them away. After the folder's
            // removal this also shows that no write created it again with attachments inside.
            EXPECT_FALSE(fs::exists(folder / "assets"));
        }
    }
}

TEST(DatabaseInPlace, AStoreWithoutAFileAndOneWhoseFileStaysWrite) {
    testing::TempDir dir;
    // ":memory:" names no file that could move, so the in-place check has to let such a store
    // write.
    for (const fs::path& path : {fs::path(":memory:"), dir.path() / "marlinde.sqlite"}) {
        auto store = open_local_store_file(path);
        ASSERT_TRUE(store) << store.error().joined();
        EXPECT_TRUE(capture_item_in_store(*store, "saved", std::nullopt, std::nullopt, "test", {})) << path;
        EXPECT_TRUE(set_sync_paused(*store, true)) << path;
    }
}

}  // namespace
}  // namespace marlinde
