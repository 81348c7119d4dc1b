/*
 * Checks what a snapshot does to a test store: which rows it overwrites, inserts or leaves alone,
 * and what remains after a failure. populated_snapshot overlaps the rows that the ApplySnapshot
 * fixture inserts, and the tests apply it as it is or in altered copies. They compare table
 * contents as text rows, or the whole dump where nothing may change. The ids matter, since the
 * fixture and the snapshot share some of them and each has others of its own.
 */
#include "core/store_facade/sync_apply/snapshot.hpp"

#include <gtest/gtest.h>

#include "core/testing/sync_test_fixture.hpp"

namespace marlinde {
namespace {

// Two different times that show where a value came from: a column with kLocal kept the device's
// value, one with kRemote took the snapshot's.
constexpr const char* kLocal = "2025-01-01T00:00:00+00:00";
constexpr const char* kRemote = "2026-06-01T00:00:00+00:00";

// The path is built from both ids, as in assets/items/item_1/asset_r.txt, the form that the
// attachment check accepts for item_1.
ItemAsset snapshot_asset(const std::string& id, const std::string& item_id) {
    return {.id = id,
            .item_id = item_id,
            .kind = "file",
            .capture_mode = CaptureMode::File,
            .mime_type = "text/plain",
            .filename = id + ".txt",
            .relative_path = "assets/items/" + item_id + "/" + id + ".txt",
            .size_bytes = 5,
            .sha256 = std::string(64, 'b'),
            .width = 0,
            .height = 0,
            .created_at = kRemote};
}

// Space types and spaces each get one record the fixture also has and one new. Some references
// lead nowhere on purpose: space_type_missing and space_nowhere exist neither here nor in the
// fixture, so the writer has to fall back on Other and General.
SyncSnapshot populated_snapshot() {
    SyncSnapshot snapshot{.payload_version = 6, .created_at = kRemote, .space_types = {}, .spaces = {}, .items = {}};
    snapshot.space_types = {
        {"space_type_a", "Alpha remote", 15, SpaceStatus::Archived, false, kRemote, kRemote, kRemote},
        {"space_type_new", "New type", 200, SpaceStatus::Active, false, kRemote, kRemote, std::nullopt},
    };
    snapshot.spaces = {
        {"space_1", "  Work Remote ", "space_type_new", SpaceStatus::Archived, false, kRemote, kRemote, kRemote},
        {"space_new", "Ünïcode", "space_type_missing", SpaceStatus::Active, false, kRemote, kRemote, std::nullopt},
    };
    // The optional times are all set, so a column forgotten in the upsert would show as NULL in
    // the compared row. space_name is no column of items and must not turn up there.
    ConsumableItem shared{.id = "item_1",
                          .body = "remote body",
                          .body_format = "plain",
                          .status = ItemStatus::Deleted,
                          .kind = ItemKind::Question,
                          .queue_id = QueueId::Questions,
                          .space_id = "space_1",
                          .space_name = "ignored",
                          .sort_key = "remote key",
                          .source = "sync",
                          .created_at = kRemote,
                          .updated_at = kRemote,
                          .deleted_at = kRemote,
                          .purge_after = kRemote,
                          .starred_at = kRemote,
                          .assets = {snapshot_asset("asset_r", "item_1")}};
    ConsumableItem emptied = shared;
    emptied.id = "item_2";
    emptied.space_id = "space_nowhere";
    // An empty list means that the item has no attachments, not that they are unknown: the local
    // asset_item_2 has to go.
    emptied.assets = {};
    snapshot.items = {shared, emptied};
    return snapshot;
}

// Fills the store with rows dated kLocal. No snapshot in these tests has a record with the id
// space_local or item_local, so those two show what happens to rows a snapshot lacks.
class ApplySnapshot : public testing::SyncStoreTest {
protected:
    ApplySnapshot() {
        exec(std::string("insert into space_types (id, name, sort_order, status, is_system, created_at, updated_at) "
                         "values ('space_type_a', 'Alpha', 100, 'active', 0, '") +
             kLocal + "', '" + kLocal + "')");
        for (auto id : {"space_1", "space_local"})
            exec(std::string("insert into spaces (id, name, normalized_name, space_type_id, status, is_system, "
                             "created_at, updated_at) values ('") +
                 id + "', '" + id + "', '" + id + "', 'space_type_a', 'active', 0, '" + kLocal + "', '" + kLocal +
                 "')");
        for (auto id : {"item_1", "item_2", "item_local"})
            exec(std::string("insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, "
                             "source, created_at, updated_at) values ('") +
                 id +
                 "', 'local', 'plain', 'inbox', "
                 "'plain', 'inbox', 'space_1', 'k', 'desktop', '" +
                 kLocal + "', '" + kLocal + "')");
        for (auto item : {"item_1", "item_2", "item_local"})
            exec(std::string("insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, "
                             "relative_path, size_bytes, sha256, width, height, created_at) values ('asset_") +
                 item + "', '" + item + "', 'image', 'paste', 'image/png', 'a.png', 'assets/items/" + item +
                 "/a.png', 1, "
                 "'x', 1, 1, '" +
                 kLocal + "')");
        // A cursor, a journal entry and a history row, so that the tests can tell "left alone"
        // from "was empty anyway".
        exec("insert into sync_state (key, value) values ('last_pulled_server_seq', '77')");
        add_op({.id = "op_local"});
        exec(
            "insert into sync_history (id, entity_type, entity_id, field_name, old_value, replaced_by_client_op_id, "
            "created_at, expires_at) values ('hist_1', 'item', 'item_1', 'body', 'x', 'op_x', 't', 't')");
    }
    std::vector<std::vector<std::string>> untouched_by_snapshots() {
        return rows(
            "select 'cursor', value from sync_state where key = 'last_pulled_server_seq' "
            "union all select 'op', count(*) from op_log union all select 'hist', count(*) from sync_history");
    }
};

TEST_F(ApplySnapshot, IntoAPopulatedStoreOverwritesAllButCreatedAt) {
    auto untouched = untouched_by_snapshots();
    // An items row has 14 columns and the select from spaces names 9, so five empty strings pad
    // it: union all needs equal widths. A new column in items needs one more here.
    auto local_rows = rows(
        "select * from items where id = 'item_local' union all "
        "select id, name, normalized_name, space_type_id, status, is_system, created_at, updated_at, "
        "archived_at, '', '', '', '', '' from spaces where id = 'space_local'");
    auto applied = apply_sync_snapshot(store_, populated_snapshot());
    ASSERT_TRUE(applied) << applied.error().joined();

    EXPECT_EQ(rows("select * from space_types where id in ('space_type_a', 'space_type_new') order by id"),
              (std::vector<std::vector<std::string>>{
                  {"space_type_a", "Alpha remote", "15", "archived", "0", kLocal, kRemote, kRemote},
                  {"space_type_new", "New type", "200", "active", "0", kRemote, kRemote, "NULL"}}));
    // "  Work Remote " is stored as sent but normalized to "work remote". space_new asks for the
    // absent space_type_missing and lands under space_type_other; its Ü is lowered too, so
    // lowering is not limited to ASCII.
    EXPECT_EQ(
        rows("select * from spaces where id in ('space_1', 'space_new') order by id"),
        (std::vector<std::vector<std::string>>{
            {"space_1", "  Work Remote ", "work remote", "space_type_new", "archived", "0", kLocal, kRemote, kRemote},
            {"space_new", "Ünïcode", "ünïcode", "space_type_other", "active", "0", kRemote, kRemote, "NULL"}}));
    // created_at stays kLocal because the upsert leaves it out of its update list. item_2 asked
    // for space_nowhere and is put in space_general.
    EXPECT_EQ(rows("select * from items where id in ('item_1', 'item_2') order by id"),
              (std::vector<std::vector<std::string>>{
                  {"item_1", "remote body", "plain", "deleted", "question", "questions", "space_1", "remote key",
                   "sync", kLocal, kRemote, kRemote, kRemote, kRemote},
                  {"item_2", "remote body", "plain", "deleted", "question", "questions", "space_general", "remote key",
                   "sync", kLocal, kRemote, kRemote, kRemote, kRemote}}));
    // asset_item_1 and asset_item_2 are gone, as the snapshot does not list them for their items.
    // item_local is not in the snapshot at all, so its attachment stays.
    EXPECT_EQ(
        rows("select item_id, id, relative_path from item_assets order by item_id, id"),
        (std::vector<std::vector<std::string>>{{"item_1", "asset_r", "assets/items/item_1/asset_r.txt"},
                                               {"item_local", "asset_item_local", "assets/items/item_local/a.png"}}));
    // What the snapshot lacks stays as it was; cursor, journal and history are untouched.
    EXPECT_EQ(rows("select * from items where id = 'item_local' union all "
                   "select id, name, normalized_name, space_type_id, status, is_system, created_at, updated_at, "
                   "archived_at, '', '', '', '', '' from spaces where id = 'space_local'"),
              local_rows);
    EXPECT_EQ(untouched_by_snapshots(), untouched);
}

// With no row to conflict with, the upsert only inserts, and the snapshot's created_at is stored:
// the counterpart of the test above.
TEST_F(ApplySnapshot, IntoAnEmptyStoreTakesCreatedAtFromTheSnapshot) {
    testing::SyncTestStore empty;
    ASSERT_TRUE(apply_sync_snapshot(empty.store_, populated_snapshot()));
    EXPECT_EQ(empty.text("select created_at from items where id = 'item_1'"), kRemote);
    EXPECT_EQ(empty.text("select created_at from space_types where id = 'space_type_a'"), kRemote);
    // A space keeps a type that arrives in the same snapshot.
    EXPECT_EQ(empty.text("select space_type_id from spaces where id = 'space_1'"), "space_type_new");
}

TEST_F(ApplySnapshot, VersionsAndEmptySnapshots) {
    auto before = dump();
    auto future = populated_snapshot();
    // One above the 6 that is accepted below, so the check made before the store is locked turns
    // it away.
    future.payload_version = 7;
    EXPECT_EQ(testing::failure(apply_sync_snapshot(store_, future)), kNewerVersionSyncMessage);
    EXPECT_EQ(dump(), before);
    auto unknown_format = populated_snapshot();
    // The format is looked at only when item_2 is written, after the space types, the spaces and
    // item_1. The equal dump thus shows that those earlier writes were rolled back.
    unknown_format.items[1].body_format = "outline";
    EXPECT_EQ(testing::failure(apply_sync_snapshot(store_, unknown_format)), kNewerVersionSyncMessage);
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(apply_sync_snapshot(
        store_,
        SyncSnapshot{.payload_version = 6, .created_at = kRemote, .space_types = {}, .spaces = {}, .items = {}}));
    EXPECT_EQ(dump(), before);
    auto older = populated_snapshot();
    older.payload_version = 1;
    EXPECT_TRUE(apply_sync_snapshot(store_, older));
}

TEST_F(ApplySnapshot, NameClashesAreSettledLikePulledEvents) {
    auto snapshot = populated_snapshot();
    snapshot.spaces[1].name = " space_local";  // space_new yields to the smaller id space_local
    // Names clash without regard to case: "alpha REMOTE" meets "Alpha remote", which stands
    // earlier in the same list.
    snapshot.space_types.push_back(
        {"space_type_0", "alpha REMOTE", 1, SpaceStatus::Active, false, kRemote, kRemote, std::nullopt});
    ASSERT_TRUE(apply_sync_snapshot(store_, snapshot));
    // The suffix goes on the trimmed name: " space_local" arrives with a leading space and becomes
    // "space_local (2)".
    EXPECT_EQ(
        rows("select id, name from spaces where id in ('space_local', 'space_new') order by id"),
        (std::vector<std::vector<std::string>>{{"space_local", "space_local"}, {"space_new", "space_local (2)"}}));
    // space_type_0 is smaller than space_type_a, written just before it under the same name: the local one yields.
    EXPECT_EQ(rows("select id, name from space_types where id in ('space_type_0', 'space_type_a') order by id"),
              (std::vector<std::vector<std::string>>{{"space_type_0", "alpha REMOTE"},
                                                     {"space_type_a", "Alpha remote (2)"}}));
    // Only the row that was already in the store and had to give up its name is journaled, as a
    // rename. space_new got its suffix while being written and leaves no entry.
    EXPECT_EQ(rows("select entity_id, op_type from op_log where id != 'op_local'"),
              (std::vector<std::vector<std::string>>{{"space_type_a", "space_type.rename"}}));
}

// The index is filled once at the end instead of by the triggers: afterwards
// it holds exactly the items' bodies, and the triggers are back.
TEST_F(ApplySnapshot, FullTextIndexMatchesTheItemsAfterwards) {
    const char* kTriggers = "select count(*) from sqlite_master where type = 'trigger' and name like 'items_fts_%'";
    auto matches = [&](const std::string& text) {
        return rows("select i.id from items_fts join items i on i.rowid = items_fts.rowid where items_fts match '\"" +
                    text + "\"' order by i.id");
    };
    // A file that cannot be put in place fails the whole snapshot.
    class FailingFiles final : public PulledAssetFiles {
        // Staged makes the writer go on to place the file, so the failure comes from there. A file
        // that had not come would make the item wait instead.
        Result<Availability> availability(const ItemAsset&) override { return Availability::Staged; }
        Result<void> place(const ItemAsset&) override { return Error("No space left on device"); }
    } failing;
    auto before = dump();
    EXPECT_EQ(testing::failure(apply_sync_snapshot(store_, populated_snapshot(), &failing)), "No space left on device");
    // item_1's row is written before its attachment is placed, so there were writes to undo by
    // then.
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(text(kTriggers), "3");  // a failed snapshot leaves the triggers in place

    ASSERT_TRUE(apply_sync_snapshot(store_, populated_snapshot()));
    // FTS5 answers this special insert with an error when the index is inconsistent; with rank 1
    // it also compares the index with an external content table.
    exec("insert into items_fts(items_fts, rank) values('integrity-check', 1)");
    EXPECT_EQ(text(kTriggers), "3");
    EXPECT_EQ(matches("remote body"), (std::vector<std::vector<std::string>>{{"item_1"}, {"item_2"}}));
    // The old bodies of item_1 and item_2 were "local" too; finding only item_local shows that
    // their stale entries are gone.
    EXPECT_EQ(matches("local"), (std::vector<std::vector<std::string>>{{"item_local"}}));
    // An ordinary update after the snapshot: its text is found only if the triggers work again,
    // which counting them does not prove.
    exec("update items set body = 'changed later' where id = 'item_1'");
    EXPECT_EQ(matches("changed later"), (std::vector<std::vector<std::string>>{{"item_1"}}));
}

// Each record that no version could hold is refused alone, and every other
// record of the snapshot is applied. The system records stay as every device
// holds them.
TEST_F(ApplySnapshot, ARecordNoVersionCouldHoldIsRefusedAlone) {
    struct Case {
        const char* what;
        void (*spoil)(SyncSnapshot&);
        std::vector<std::string> refused;  // entity type, id, reason; empty: skipped without a word
    };
    const std::vector<Case> cases = {
        {"a system space type changed",
         [](SyncSnapshot& s) {
             // The device holds this type as a system row, so the writer returns before it looks
             // at name or status. That is why the changes bring no refusal.
             s.space_types.push_back(
                 {"space_type_other", "Mine", 70, SpaceStatus::Archived, true, kRemote, kRemote, kRemote});
         },
         {}},
        {"a new system space type",
         [](SyncSnapshot& s) {
             // No row has this id, so the early return for existing system rows does not apply and
             // the is_system flag itself gets the record refused.
             s.space_types.push_back(
                 {"space_type_x", "X", 70, SpaceStatus::Active, true, kRemote, kRemote, std::nullopt});
         },
         {"space_type", "space_type_x", "a system record cannot be created"}},
        {"an archived space type without its time",
         [](SyncSnapshot& s) { s.space_types[0].archived_at.reset(); },
         {"space_type", "space_type_a", "an archived space type needs its time of archiving"}},
        {"General archived and renamed",
         [](SyncSnapshot& s) {
             s.spaces.push_back(
                 {"space_general", "", "space_type_other", SpaceStatus::Archived, true, kRemote, kRemote, kRemote});
         },
         {}},
        {"a blank space name",
         [](SyncSnapshot& s) { s.spaces[1].name = " "; },
         {"space", "space_new", "space name cannot be empty"}},
        {"an item id with a separator",
         [](SyncSnapshot& s) {
             s.items.push_back(s.items[1]);
             s.items.back().id = "../escape";
         },
         {"item", "../escape", "item id holds a path separator"}},
        {"a deleted item without its time",
         [](SyncSnapshot& s) {
             s.items.push_back(s.items[1]);
             s.items.back().id = "item_3";
             s.items.back().deleted_at.reset();
         },
         {"item", "item_3", "a deleted item needs its time of deletion"}},
        {"an attachment path into another item's folder",
         [](SyncSnapshot& s) {
             // The path leads into item_local's folder while the attachment belongs to item_2.
             // Only the attachment is refused, hence the type item_asset; item_2 itself is
             // written.
             s.items[1].assets = {snapshot_asset("asset_other", "item_2")};
             s.items[1].assets[0].relative_path = "assets/items/item_local/a.png";
         },
         {"item_asset", "asset_other", "attachment asset_other has an invalid path"}},
        {"an attachment id that another item holds",
         [](SyncSnapshot& s) { s.items[1].assets = {snapshot_asset("asset_item_local", "item_2")}; },
         {"item_asset", "asset_item_local", "attachment asset_item_local is held by item item_local"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::SyncTestStore s;
        ASSERT_TRUE(apply_sync_snapshot(s.store_, populated_snapshot()));
        // item_local and its attachment give the last two cases something to collide with: another
        // item's folder and an id already in use.
        s.exec(
            "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, "
            "created_at, updated_at) values ('item_local', 'l', 'plain', 'inbox', 'plain', 'inbox', "
            "'space_general', 'k', 'desktop', 't', 't')");
        s.exec(
            "insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, relative_path, "
            "size_bytes, sha256, width, height, created_at) values ('asset_item_local', 'item_local', 'image', "
            "'paste', 'image/png', 'a.png', 'assets/items/item_local/a.png', 1, 'x', 1, 1, 't')");
        // Both snapshots carry the same body for item_1. Without this change the body check below
        // would pass even if the second snapshot had written nothing.
        s.exec("update items set body = 'changed' where id = 'item_1'");
        auto snapshot = populated_snapshot();
        c.spoil(snapshot);
        auto refused = apply_sync_snapshot(s.store_, snapshot);
        ASSERT_TRUE(refused) << refused.error().joined();
        EXPECT_EQ(s.text("select body from items where id = 'item_1'"), "remote body") << "the rest is applied";
        EXPECT_EQ(s.rows("select id, name, status from spaces where id = 'space_general' union all "
                         "select id, name, status from space_types where id = 'space_type_other'"),
                  (std::vector<std::vector<std::string>>{{"space_general", "General", "active"},
                                                         {"space_type_other", "Other", "active"}}));
        auto recorded = s.rows("select op_type, entity_type, entity_id, reason from sync_refused_events");
        if (c.refused.empty()) {
            EXPECT_TRUE(recorded.empty());
            EXPECT_TRUE(refused->empty());
        } else {
            // Exactly one row, though the snapshot may have run twice: what a quick pass wrote
            // before giving up must not remain beside the careful pass's own.
            ASSERT_EQ(recorded.size(), 1u);
            EXPECT_EQ(recorded[0], (std::vector<std::string>{"snapshot", c.refused[0], c.refused[1], c.refused[2]}));
            ASSERT_EQ(refused->size(), 1u);
        }
    }
}

}  // namespace
}  // namespace marlinde
