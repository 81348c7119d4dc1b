/*
 * Runs pages of hand-built remote events through the apply functions against a seeded SQLite store
 * and checks what the store holds afterwards. `remote` builds an event, `seed` lays down the rows
 * it will hit, and the results are read back as text through SQL, beside the returned cursor, the
 * refusal rows and the log. One table gives the effect of 18 op types, with and without a
 * competing local change; the later tests cover refusals, newer versions, fallbacks, name clashes
 * and the cursor. The expected values lean on the seeded rows and on the defaults in `remote`
 * (sequence 10, id op_remote_1), so a change to either shifts many of them at once.
 */
#include "core/store_facade/sync_apply/pulled_events.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "core/testing/log_capture.hpp"
#include "core/testing/sync_test_fixture.hpp"

namespace marlinde {
namespace {

using nlohmann::json;
using testing::OpRow;
using testing::SyncTestStore;

// The client time of the events from `remote`. It differs from the seed time and from the
// one-letter times in the payloads, so an expected value shows where a timestamp came from:
// "item.update_space" carries updatedAt "U" but leaves this time in updated_at, while
// "item.update_body" leaves "U".
constexpr const char* kCca = "2026-03-01T10:00:00+00:00";
// The time in the seeded rows. A row that still shows it in updated_at was not touched by the
// event under test.
constexpr const char* kT0 = "2026-01-01T00:00:00+00:00";

// An attachment record in the form this program writes.
json asset(const std::string& id, const std::string& item_id) {
    // File name and path are built from the two ids, because the apply checks that they agree:
    // `asset("asset_2", "item_1")` gives "asset_2.png" and "assets/items/item_1/asset_2.png". The
    // checksum is 64 lower-case characters; the same length in upper case is refused further down.
    // A change to this form must keep it acceptable, or the refusal cases built on it would fail
    // for the wrong reason.
    return {{"id", id},
            {"itemId", item_id},
            {"kind", "image"},
            {"captureMode", "paste"},
            {"mimeType", "image/png"},
            {"filename", id + ".png"},
            {"relativePath", "assets/items/" + item_id + "/" + id + ".png"},
            {"sizeBytes", 3},
            {"sha256", std::string(64, 'a')},
            {"width", 1},
            {"height", 2},
            {"createdAt", kT0}};
}

// Takes the text before the first dot, so "space_type.rename" gives "space_type" and not "space".
// The apply refuses an event whose entity type disagrees with its op type, so deriving one from
// the other keeps the built events consistent unless a test edits them.
std::string entity_type_of(const std::string& op_type) { return op_type.substr(0, op_type.find('.')); }

// The default sequence and op id suit a page of one event. A page of several needs its own values
// for both, since the apply tells events it has read by them and moves the cursor by the sequence.
SyncEvent remote(const std::string& op_type, const std::string& entity_id, json payload,
                 std::optional<std::int64_t> server_seq = 10, const std::string& client_op_id = "op_remote_1") {
    // Version 6 is one below the 7 that the newer-version test uses to stop a page, and
    // "item.reorder" goes out with version 2. The payload is turned into JSON text here, so what
    // is applied is the serialised form and not the value the test built.
    return {.client_op_id = client_op_id,
            .entity_type = entity_type_of(op_type),
            .entity_id = entity_id,
            .op_type = op_type,
            .payload_version = op_type == "item.reorder" ? 2 : 6,
            .payload = marlinde::json::JsonValueText(payload),
            .client_created_at = kCca,
            .server_seq = server_seq};
}

// Two custom space types (one archived), two spaces (one archived), an item
// with one asset in the first space and a deleted item.
void seed(SyncTestStore& s) {
    // The sort orders 100, 110 and 120 matter later: a pulled type without a usable sort order is
    // expected at 130, ten above the highest here. The system records space_general and
    // space_type_other are not inserted here, although tests count on them; they come with the
    // store.
    s.exec(std::string("insert into space_types (id, name, sort_order, status, is_system, created_at, updated_at, "
                       "archived_at) values "
                       "('space_type_a', 'Alpha', 100, 'active', 0, '") +
           kT0 + "', '" + kT0 +
           "', null), "
           "('space_type_b', 'Beta', 110, 'active', 0, '" +
           kT0 + "', '" + kT0 +
           "', null), "
           "('space_type_c', 'Gone', 120, 'archived', 0, '" +
           kT0 + "', '" + kT0 + "', '" + kT0 + "')");
    // Both spaces belong to space_type_a, one active and one archived, so archiving that type must
    // show that archived spaces move to the replacement too. The normalized name is written by
    // hand and has to match what the program would derive, because name clashes are found through
    // it.
    s.exec(std::string("insert into spaces (id, name, normalized_name, space_type_id, status, is_system, created_at, "
                       "updated_at, archived_at) values "
                       "('space_1', 'Work', 'work', 'space_type_a', 'active', 0, '") +
           kT0 + "', '" + kT0 +
           "', null), "
           "('space_2', 'Old', 'old', 'space_type_a', 'archived', 0, '" +
           kT0 + "', '" + kT0 + "', '" + kT0 + "')");
    // item_1 is the target for edits and deletion, and item_2 is already deleted, with both
    // deletion times set, so that a restore has something to clear. Neither has a star, which is
    // why the star case expects "NULL" as its old value.
    s.exec(std::string("insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, "
                       "created_at, updated_at, deleted_at, purge_after, starred_at) values "
                       "('item_1', 'old body', 'plain', 'inbox', 'plain', 'inbox', 'space_1', 'k1', 'desktop', '") +
           kT0 + "', '" + kT0 +
           "', null, null, null), "
           "('item_2', 'trashed', 'plain', 'deleted', 'plain', 'inbox', 'space_1', 'k2', 'desktop', '" +
           kT0 + "', '" + kT0 + "', '" + kT0 + "', '" + kT0 + "', null)");
    // The checksum 'x' is not in the form demanded of pulled attachments; a direct insert does not
    // go through those checks. It also makes this row differ from what `asset("asset_1",
    // "item_1")` builds, so attaching that record again is a clash and not a repeat.
    s.exec(std::string("insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, relative_path, "
                       "size_bytes, sha256, width, height, created_at) values ('asset_1', 'item_1', 'image', 'paste', "
                       "'image/png', 'asset_1.png', 'assets/items/item_1/asset_1.png', 3, 'x', 1, 1, '") +
           kT0 + "')");
}

// One row of the operation table: an event, a query whose text changes when it is applied, and
// what the conflict rule and the history should do. The test journals the first entry of
// `blocking` as the local change, so "item.delete" is tried against a local "item.restore" and the
// second type in that list is not exercised.
struct OpCase {
    SyncEvent event;
    std::string probe;                  // one text that the event changes
    std::string before;                 // its value in the seeded store
    std::string after;                  // its value once the event is applied
    std::vector<std::string> blocking;  // local op types that make the event lose; empty: no conflict rule
    std::vector<std::string> history;   // field name and old value written, when the event keeps one
};

// Each probe joins the columns of interest into one text. In SQL a null operand makes the whole
// joined text null, so columns that may be null go through coalesce and read as 'NULL'; a column
// added to a probe needs the same if it can be null.
std::vector<OpCase> op_cases() {
    // The count of attachments is part of the text, so the create case fails if the item is
    // written without its asset row. The probe wraps this query in coalesce, because a query that
    // finds no row gives null, which then reads as 'none' before the event.
    const std::string item =
        "select body || '|' || status || '|' || kind || '|' || queue_id || '|' || space_id || '|' "
        "|| sort_key || '|' || (select count(*) from item_assets where item_id = 'item_new') "
        "from items where id = 'item_new'";
    // The one-letter times are copied as they stand and are not parsed, which lets the expected
    // text show their source: "item.delete" puts deletedAt "D" into updated_at as well, while
    // "item.restore" ignores "R" there and uses the client time. The "space_type.create" payload
    // has the id "ignored", yet the row is looked up as space_type_new, so the event's entity id
    // decides. The name " Ideas " keeps its blanks, and only its normalized form is trimmed and
    // lowered.
    return {
        {remote("item.create", "item_new",
                {{"assets", {asset("asset_new", "item_new")}},
                 {"body", "hello"},
                 {"bodyFormat", "plain"},
                 {"createdAt", kT0},
                 {"id", "item_new"},
                 {"kind", "question"},
                 {"queueId", "questions"},
                 {"sortKey", "sk"},
                 {"source", "desktop"},
                 {"spaceId", "space_1"},
                 {"spaceName", "Work"},
                 {"starredAt", nullptr},
                 {"status", "inbox"},
                 {"updatedAt", kT0}}),
         "select coalesce((" + item + "), 'none')",
         "none",
         "hello|inbox|question|questions|space_1|sk|1",
         {},
         {}},
        {remote("item.update_body", "item_1", {{"body", "new body"}, {"updatedAt", "U"}}),
         "select body || '|' || updated_at from items where id = 'item_1'",
         std::string("old body|") + kT0,
         "new body|U",
         {"item.update_body"},
         {"body", "old body"}},
        {remote("item.update_star", "item_1", {{"starredAt", "S"}, {"updatedAt", "U"}}),
         "select coalesce(starred_at, 'NULL') || '|' || updated_at from items where id = 'item_1'",
         std::string("NULL|") + kT0,
         "S|U",
         {"item.update_star"},
         {"starredAt", "NULL"}},
        {remote("item.update_space", "item_1",
                {{"fromSpaceId", "space_1"}, {"toSpaceId", "space_2"}, {"updatedAt", "U"}}),
         "select space_id || '|' || updated_at from items where id = 'item_1'",
         std::string("space_1|") + kT0,
         std::string("space_2|") + kCca,
         {"item.update_space"},
         {"spaceId", "space_1"}},
        {remote("item.reorder", "item_1",
                {{"queueId", "inbox"}, {"sortKey", "k9"}, {"spaceId", "space_1"}, {"updatedAt", "U"}}),
         "select sort_key || '|' || updated_at from items where id = 'item_1'",
         std::string("k1|") + kT0,
         "k9|U",
         {"item.reorder"},
         {"sortKey", "k1"}},
        {remote("item.delete", "item_1",
                {{"deletedAt", "D"}, {"purgeAfter", "P"}, {"queueId", "inbox"}, {"spaceId", "space_1"}}),
         "select status || '|' || coalesce(deleted_at, 'NULL') || '|' || coalesce(purge_after, 'NULL') || '|' || "
         "updated_at from items where id = 'item_1'",
         std::string("inbox|NULL|NULL|") + kT0,
         "deleted|D|P|D",
         {"item.restore", "item.delete"},
         {"status", "inbox"}},
        {remote("item.restore", "item_2", {{"restoredAt", "R"}}),
         "select status || '|' || coalesce(deleted_at, 'NULL') || '|' || coalesce(purge_after, 'NULL') || '|' || "
         "updated_at from items where id = 'item_2'",
         std::string("deleted|") + kT0 + "|" + kT0 + "|" + kT0,
         std::string("inbox|NULL|NULL|") + kCca,
         {"item.delete", "item.restore"},
         {"status", "deleted"}},
        {remote("item.attach_assets", "item_1", {{"assets", {asset("asset_2", "item_1")}}, {"updatedAt", "U"}}),
         "select group_concat(id) || '|' || (select updated_at from items where id = 'item_1') from "
         "(select id from item_assets where item_id = 'item_1' order by id)",
         std::string("asset_1|") + kT0,
         "asset_1,asset_2|U",
         {},
         {}},
        {remote("item.detach_asset", "item_1", {{"assetId", "asset_1"}, {"updatedAt", "U"}}),
         "select (select count(*) from item_assets where item_id = 'item_1') || '|' || updated_at from items "
         "where id = 'item_1'",
         std::string("1|") + kT0,
         "0|U",
         {},
         {}},
        {remote("space.create", "space_new",
                {{"createdAt", kT0},
                 {"id", "space_new"},
                 {"isSystem", false},
                 {"name", " Ideas "},
                 {"spaceTypeId", "space_type_b"},
                 {"status", "active"},
                 {"updatedAt", "U"}}),
         "select coalesce((select name || '|' || normalized_name || '|' || space_type_id || '|' || status || '|' || "
         "created_at || '|' || updated_at from spaces where id = 'space_new'), 'none')",
         "none",
         std::string(" Ideas |ideas|space_type_b|active|") + kT0 + "|U",
         {},
         {}},
        {remote("space.rename", "space_1", {{"fromName", "Work"}, {"name", "Job"}, {"updatedAt", "U"}}),
         "select name || '|' || normalized_name || '|' || updated_at from spaces where id = 'space_1'",
         std::string("Work|work|") + kT0,
         std::string("Job|job|") + kCca,
         {},
         {"name", "Work"}},
        {remote("space.archive", "space_1", {{"archivedAt", "A"}}),
         "select status || '|' || coalesce(archived_at, 'NULL') || '|' || updated_at from spaces where id = 'space_1'",
         std::string("active|NULL|") + kT0,
         "archived|A|A",
         {},
         {}},
        {remote("space.restore", "space_2", {{"restoredAt", "R"}}),
         "select status || '|' || coalesce(archived_at, 'NULL') || '|' || updated_at from spaces where id = 'space_2'",
         std::string("archived|") + kT0 + "|" + kT0,
         std::string("active|NULL|") + kCca,
         {},
         {}},
        {remote("space.update_type", "space_1",
                {{"fromSpaceTypeId", "space_type_a"}, {"spaceTypeId", "space_type_b"}, {"updatedAt", "U"}}),
         "select space_type_id || '|' || updated_at from spaces where id = 'space_1'",
         std::string("space_type_a|") + kT0,
         std::string("space_type_b|") + kCca,
         {},
         {"spaceTypeId", "space_type_a"}},
        {remote("space_type.create", "space_type_new",
                {{"createdAt", kT0},
                 {"id", "ignored"},
                 {"isSystem", false},
                 {"name", "Gamma"},
                 {"sortOrder", 5},
                 {"status", "active"},
                 {"updatedAt", "U"}}),
         "select coalesce((select name || '|' || sort_order || '|' || status || '|' || is_system || '|' || updated_at "
         "from space_types where id = 'space_type_new'), 'none')",
         "none",
         "Gamma|5|active|0|U",
         {},
         {}},
        {remote("space_type.rename", "space_type_a", {{"fromName", "Alpha"}, {"name", "Alef"}, {"updatedAt", "U"}}),
         "select name || '|' || updated_at from space_types where id = 'space_type_a'",
         std::string("Alpha|") + kT0,
         "Alef|U",
         {},
         {"name", "Alpha"}},
        {remote("space_type.archive", "space_type_a",
                {{"archivedAt", "A"}, {"replacementSpaceTypeId", "space_type_b"}}),
         "select status || '|' || coalesce(archived_at, 'NULL') || '|' || (select group_concat(space_type_id || '@' || "
         "updated_at) from spaces where id in ('space_1', 'space_2')) from space_types where id = 'space_type_a'",
         std::string("active|NULL|space_type_a@") + kT0 + ",space_type_a@" + kT0,
         "archived|A|space_type_b@A,space_type_b@A",
         {},
         {}},
        {remote("space_type.restore", "space_type_c", {{"restoredAt", "R"}}),
         "select status || '|' || coalesce(archived_at, 'NULL') || '|' || updated_at from space_types "
         "where id = 'space_type_c'",
         std::string("archived|") + kT0 + "|" + kT0,
         std::string("active|NULL|") + kCca,
         {},
         {}},
    };
}

// Rows come in the order they were written. A missing old value is turned into the text NULL, so
// setting a star on an item without one compares as "starredAt", "NULL".
std::vector<std::vector<std::string>> history_of(SyncTestStore& s) {
    return s.rows(
        "select entity_type, entity_id, field_name, coalesce(old_value, 'NULL'), replaced_by_client_op_id, "
        "server_seq from sync_history order by rowid");
}

// Runs 18 events against four local situations, 72 stores in all. A pending local change or one
// with a higher server sequence beats the event where a conflict rule exists; one with a lower
// sequence does not, and types without a rule apply in all four.
TEST(ApplySyncEvents, EveryOperationTypeAppliedReappliedAndInConflict) {
    // The event has sequence 10, so NewerSynced is journalled at 11 and OlderSynced at 9, one step
    // to either side. Pending has no server sequence, because the server has not numbered it yet.
    enum class Local { None, Pending, NewerSynced, OlderSynced };
    auto cases = op_cases();
    // Fails when a row is dropped from the table by accident. A new op type needs its row above
    // and a higher number here.
    ASSERT_EQ(cases.size(), 18u);
    for (const auto& c : cases) {
        for (auto local : {Local::None, Local::Pending, Local::NewerSynced, Local::OlderSynced}) {
            SCOPED_TRACE(c.event.op_type + " local=" + std::to_string(static_cast<int>(local)));
            // Each combination gets its own store, because the cursor left by one run would place
            // the next event, again at sequence 10, among those already read.
            SyncTestStore s;
            seed(s);
            // The local entry names the same entity as the event but has the id op_local. With the
            // event's own id it would count as this device's change coming back and be skipped,
            // and the conflict rule would not be reached.
            if (local != Local::None) {
                // For types without the rule, a local change of the same type.
                OpRow op{.id = "op_local",
                         .entity_type = c.event.entity_type,
                         .entity_id = c.event.entity_id,
                         .op_type = c.blocking.empty() ? c.event.op_type : c.blocking.front()};
                if (local != Local::Pending) {
                    op.sync_status = "synced";
                    op.server_seq = local == Local::NewerSynced ? 11 : 9;
                }
                s.add_op(op);
            }
            // Checks the starting value first, so a slip in the seed or the probe shows here and
            // is not mistaken for an effect of the event.
            ASSERT_EQ(s.text(c.probe), c.before);
            auto cursor = apply_sync_events(s.store_, {c.event});
            ASSERT_TRUE(cursor) << cursor.error().joined();
            // The cursor reaches 10 even when the event loses to the local change. A lost event
            // has been dealt with, and keeping the cursor behind it would bring it back with each
            // pull.
            EXPECT_EQ(*cursor, 10);
            EXPECT_EQ(s.text("select value from sync_state where key = 'last_pulled_server_seq'"), "10");

            // With a local body edit synced at 11, the event at 10 loses: the body stays "old
            // body" and no history is written. With the edit at 9 the event wins and "old body"
            // goes into the history. An empty `blocking` list means the local change has no say.
            bool loses = !c.blocking.empty() && (local == Local::Pending || local == Local::NewerSynced);
            EXPECT_EQ(s.text(c.probe), loses ? c.before : c.after);
            auto history = history_of(s);
            if (loses || c.history.empty()) {
                EXPECT_TRUE(history.empty());
            } else {
                // Exactly one history row per applied event, naming the field, its value before
                // the event, and the op id and sequence of the event that replaced it.
                ASSERT_EQ(history.size(), 1u);
                EXPECT_EQ(history[0], (std::vector<std::string>{c.event.entity_type, c.event.entity_id, c.history[0],
                                                                c.history[1], "op_remote_1", "10"}));
            }
            // Nothing applied is journalled.
            EXPECT_EQ(s.count("op_log"), local == Local::None ? 0 : 1);

            // The same event once more, in a later page: the outcome stays.
            auto again = apply_sync_events(s.store_, {c.event});
            // The sequence now equals the stored cursor, and the event counts as read even where
            // it lost, so the call succeeds and does not report a changed server history. A second
            // attempt must not let a lost event win.
            ASSERT_TRUE(again) << again.error().joined();
            EXPECT_EQ(s.text(c.probe), loses ? c.before : c.after);
        }
    }
}

// Fixture for tests that need one seeded store. It is itself the store, so the helpers that take a
// `SyncTestStore&` are called with `*this`.
class ApplySyncPage : public testing::SyncStoreTest {
protected:
    // The seed runs after the base class has opened the store and before the test body starts.
    ApplySyncPage() { seed(*this); }
    std::string cursor() {
        // Tells a cursor that was never stored ("none") from one stored as zero ("0"); an empty
        // first page is expected to give the second.
        return text("select coalesce((select value from sync_state where key = 'last_pulled_server_seq'), 'none')");
    }
};

// Reads the refusals in the order they were recorded. The op id, sequence and device may be null,
// since an unreadable event need not supply them, and they are shown as NULL for comparison.
std::vector<std::vector<std::string>> refusals_of(SyncTestStore& s) {
    return s.rows(
        "select coalesce(client_op_id, 'NULL'), coalesce(server_seq, 'NULL'), op_type, entity_id, "
        "coalesce(device_id, 'NULL'), reason from sync_refused_events order by id");
}

// The user's records, for "the refused event wrote nothing" checks.
std::vector<std::vector<std::string>> records_of(SyncTestStore& s) {
    std::vector<std::vector<std::string>> all;
    // The journal is compared with the records, so a refused event that left an op_log entry would
    // be caught as well. The cursor, the refusal count and the refusal rows are left out on
    // purpose: a refusal does change those.
    for (auto table : {"items", "item_assets", "spaces", "space_types", "op_log"})
        for (auto& row : s.rows(std::string("select * from ") + table + " order by rowid")) all.push_back(row);
    return all;
}

// Works on its own copy and returns it, so a case table can hold an altered event in one
// expression. It serves the members that `remote` derives or that are awkward to pass, such as the
// entity type.
SyncEvent with(SyncEvent event, const std::function<void(SyncEvent&)>& edit) {
    edit(event);
    return event;
}

// The body is sound, so the outcome depends on the attachment list alone. The list is passed
// through unchecked, which lets callers give null, an object or broken entries.
SyncEvent create_with_assets(json assets) {
    return remote("item.create", "item_new", {{"body", "b"}, {"assets", std::move(assets)}});
}

// One attachment of "item_new" with one member replaced.
json asset_with(std::string_view key, json value) {
    // The other members keep the values made for asset_x of item_new and do not follow the change.
    // A new "filename" therefore no longer agrees with the id, which is the fault the case wants,
    // and each case breaks a single member of an otherwise sound record.
    json a = asset("asset_x", "item_new");
    a[std::string(key)] = std::move(value);
    return a;
}

TEST_F(ApplySyncPage, ARefusedEventIsSkippedAloneRecordedCountedAndLogged) {
    // With the cursor at 4, the events at 5 to 8 all lie above it and are applied or refused on
    // their merits.
    exec("insert into sync_state (key, value) values ('last_pulled_server_seq', '4')");
    // The payload has "text" but no "body", so the event is readable and of a known type, yet no
    // version could apply it. It sits third of four, with sound events on both sides.
    PulledSyncEvent bad = remote("item.update_body", "item_1", {{"text", "no body"}}, 7, "op_r3");
    bad.device_id = "device_b";
    std::vector<PulledSyncEvent> page{remote("item.update_body", "item_1", {{"body", "first"}}, 5, "op_r1"),
                                      remote("space.rename", "space_1", {{"name", "Renamed"}}, 6, "op_r2"), bad,
                                      remote("item.update_body", "item_1", {{"body", "last"}}, 8, "op_r4")};
    testing::LogCapture log;
    auto outcome = apply_pulled_sync_events(store_, nullptr, page, nullptr);
    ASSERT_TRUE(outcome) << outcome.error().joined();
    // The cursor goes to 8, past the refused 7. If it stopped at 6, the same refused event would
    // be pulled again and hold up all that follows.
    EXPECT_EQ(outcome->cursor, 8);
    EXPECT_FALSE(outcome->newer_version);
    ASSERT_EQ(outcome->refused.size(), 1u);
    EXPECT_EQ(cursor(), "8");
    // The body is "last", from sequence 8, not "first", which shows that the events after the
    // refused one were applied and in page order.
    EXPECT_EQ(text("select body from items where id = 'item_1'"), "last");
    EXPECT_EQ(text("select name from spaces where id = 'space_1'"), "Renamed");
    EXPECT_EQ(refusals_of(*this),
              (std::vector<std::vector<std::string>>{
                  {"op_r3", "7", "item.update_body", "item_1", "device_b", "sync payload missing string field body"}}));
    EXPECT_EQ(text("select value from sync_state where key = 'refused_event_count'"), "1");
    // One warning for one refusal. The message is compared whole, so its fields and their order
    // are part of what the test fixes.
    ASSERT_EQ(log.at(LogLevel::Warn).size(), 1u);
    EXPECT_EQ(log.at(LogLevel::Warn)[0].message,
              "Cloud Sync refused a remote event op_id=op_r3 server_seq=7 op_type=item.update_body entity_id=item_1 "
              "device=device_b reason=sync payload missing string field body");

    // The same page again lies at or below the cursor: nothing is refused twice.
    ASSERT_TRUE(apply_pulled_sync_events(store_, nullptr, page, nullptr));
    EXPECT_EQ(count("sync_refused_events"), 1);
    // The reorder has no sortKey and is refused in a page of its own at sequence 9. The counter
    // goes from 1 to 2, so it adds up over pages and does not start again with each.
    ASSERT_TRUE(apply_sync_events(store_, {remote("item.reorder", "item_1", json::object(), 9, "op_r5")}));
    EXPECT_EQ(text("select value from sync_state where key = 'refused_event_count'"), "2");
}

// A faulty peer refusing without end: the newest kKeptRefusals rows stay,
// each reason cut to kMostReasonCharacters, and the count goes on.
TEST_F(ApplySyncPage, TheRefusalRecordKeepsTheNewestWithShortReasons) {
    std::vector<PulledSyncEvent> page;
    // Sequences run from 1 to kKeptRefusals + 5, and all are refused. Five more than the limit
    // means that 1 to 5 must be dropped, which leaves 6 as the lowest sequence kept.
    for (std::size_t i = 0; i < kKeptRefusals + 5; ++i) {
        PulledSyncEvent unreadable;
        // Only the op id, the sequence and the reading error are filled in, as for an event whose
        // content could not be read. That must be enough for a refusal to be recorded.
        unreadable.event.client_op_id = "op_bad_" + std::to_string(i);
        unreadable.event.server_seq = static_cast<std::int64_t>(i) + 1;
        unreadable.unreadable = "decode sync event: " + std::string(1500, 'x') + "\u00e9";
        page.push_back(std::move(unreadable));
    }
    // The last reason is 19 + 990 + 20 + 2 = 1031 characters: the prefix, plain text, control
    // characters, then two characters of two bytes each in UTF-8. It sets a mix of characters near
    // the end of a long reason, where the plain reasons above have only x.
    page.back().unreadable = "decode sync event: " + std::string(990, 'x') + std::string(20, '\x01') + "\u00e9\u00e9";
    ASSERT_TRUE(apply_pulled_sync_events(store_, nullptr, page, nullptr));
    EXPECT_EQ(count("sync_refused_events"), static_cast<std::int64_t>(kKeptRefusals));
    EXPECT_EQ(text("select min(server_seq) from sync_refused_events"), "6");
    // The counter includes the five whose rows were dropped, so it cannot be replaced by counting
    // the rows of the table.
    EXPECT_EQ(text("select value from sync_state where key = 'refused_event_count'"),
              std::to_string(kKeptRefusals + 5));
    // SQLite's length() counts the characters of a text and not its bytes, so the limit is checked
    // in characters. Equality also shows that at least one reason uses the whole allowance.
    EXPECT_EQ(text("select max(length(reason)) from sync_refused_events"), std::to_string(kMostReasonCharacters));
    // Every reason still begins with its prefix, so shortening takes away the end and the part
    // that says what went wrong stays.
    EXPECT_EQ(text("select count(*) from sync_refused_events where reason not like 'decode sync event: %'"), "0");
}

// Every form of event that no version could apply, each between two sound
// events: it alone is refused, with its reason, and writes nothing.
TEST(ApplySyncEventsRefusals, EachEventNoVersionCouldApplyIsRefusedAlone) {
    struct Case {
        PulledSyncEvent pulled;
        std::string reason;  // the start of the recorded reason
    };
    // 256 bytes, one more than the longest id allowed.
    std::string long_id(256, 'i');
    json many = json::array();
    // 101 attachments, one more than allowed. Their ids and paths differ and each is well formed,
    // so neither the duplicate check nor a form check can be the reason.
    for (int i = 0; i < 101; ++i) many.push_back(asset("asset_" + std::to_string(i), "item_new"));
    PulledSyncEvent unreadable = remote("item.update_body", "item_1", json::object());
    unreadable.unreadable = "read sync event: payloadVersion must be a number";
    // The path starts under the item's own folder but climbs out of it with "..". A check of the
    // beginning alone would accept it, so this case keeps the whole path under test.
    json escaping_attachment = asset("asset_x", "item_1");
    escaping_attachment["relativePath"] = "assets/items/item_1/../../../escape.png";
    // The payload is sound and the id is the only thing that varies, so these cases reach the id
    // rules with nothing else to refuse.
    auto body_update_of = [](std::string id) { return remote("item.update_body", std::move(id), {{"body", "b"}}); };

    // The reasons are compared from their start, because some, such as "decode item asset sync
    // payload", are followed by details. Several cases sit just past a limit: a name of 81
    // characters, a size of 26'214'401 bytes, a width of 0. The id holding a zero byte gives its
    // length of 3 explicitly, since a plain literal would end at that byte and become the valid id
    // "a". Statuses here are known ones used where they are not allowed; unknown ones belong in
    // the newer-version test.
    const std::vector<Case> cases = {
        // Members missing or of the wrong type.
        {remote("item.update_body", "item_1", json::object()), "sync payload missing string field body"},
        {remote("item.create", "item_new", {{"body", 3}}), "sync payload missing string field body"},
        {remote("item.create", "item_new", {{"body", "b"}, {"starredAt", 5}}),
         "sync payload field starredAt must be a string or null"},
        {remote("item.update_star", "item_1", {{"starredAt", 5}}),
         "sync payload field starredAt must be a string or null"},
        {remote("item.detach_asset", "item_1", {{"assetId", nullptr}}), "sync payload missing string field assetId"},
        {remote("item.update_space", "item_1", {{"spaceId", "space_2"}}),
         "sync payload missing string field toSpaceId"},
        {remote("item.reorder", "item_1", {{"sortKey", 1}}), "sync payload missing string field sortKey"},
        {remote("space.rename", "space_1", json::array()), "payload is not an object"},
        {remote("space.rename", "space_1", "text"), "payload is not an object"},
        {create_with_assets(nullptr), "decode item asset sync payload"},
        {create_with_assets(json::object()), "decode item asset sync payload"},
        {create_with_assets({{{"id", "x"}}}), "decode item asset sync payload"},
        {create_with_assets({asset_with("sizeBytes", "1")}), "decode item asset sync payload"},
        {remote("item.attach_assets", "item_1", {{"assets", "none"}}), "decode item asset sync payload"},
        {unreadable, "read sync event: payloadVersion must be a number"},
        // Ids that are not one plain name.
        {body_update_of(long_id), "entity id is longer than 255 bytes"},
        {body_update_of(""), "entity id is empty"},
        {body_update_of(".."), "entity id is not a plain name"},
        {body_update_of("a/b"), "entity id holds a path separator"},
        {body_update_of("a\\b"), "entity id holds a path separator"},
        {body_update_of(std::string("a\0b", 3)), "entity id holds a control character"},
        {body_update_of("a\nb"), "entity id holds a control character"},
        {body_update_of("a\x1b[2Jb"), "entity id holds a control character"},
        {body_update_of("a\xff"), "entity id is not valid UTF-8"},
        {with(body_update_of("item_1"), [](SyncEvent& e) { e.client_op_id = "op/1"; }), "op id holds a path separator"},
        {with(body_update_of("item_1"), [](SyncEvent& e) { e.entity_type = "space"; }),
         "entity type space does not match the op type"},
        // Attachments not in the form this program writes.
        {create_with_assets({asset_with("itemId", "item_1")}), "attachment asset_x belongs to another item"},
        {create_with_assets({asset_with("relativePath", "assets/items/item_new/../item_1/asset_x.png")}),
         "attachment asset_x has an invalid path"},
        {create_with_assets({asset_with("relativePath", "assets/items//item_new/asset_x.png")}),
         "attachment asset_x has an invalid path"},
        {create_with_assets({asset_with("relativePath", "assets/items/./item_new/asset_x.png")}),
         "attachment asset_x has an invalid path"},
        {remote("item.attach_assets", "item_1", {{"assets", {escaping_attachment}}}),
         "attachment asset_x has an invalid path"},
        {create_with_assets({asset_with("id", "..")}), "attachment id is not a plain name"},
        {create_with_assets({asset_with("filename", "other.png")}), "attachment asset_x has an invalid filename"},
        {create_with_assets({asset_with("sha256", std::string(64, 'A'))}),
         "attachment asset_x has an invalid checksum"},
        {create_with_assets({asset_with("sizeBytes", 0)}), "attachment asset_x has an invalid size"},
        {create_with_assets({asset_with("sizeBytes", 26'214'401)}), "attachment asset_x has an invalid size"},
        {create_with_assets({asset_with("width", 0)}), "attachment asset_x has invalid dimensions"},
        {create_with_assets({asset_with("mimeType", "text/plain")}),
         "attachment asset_x has an unsupported image type"},
        {create_with_assets(many), "more than 100 attachments"},
        {create_with_assets({asset("asset_x", "item_new"), asset("asset_x", "item_new")}),
         "attachment asset_x is listed twice"},
        // Attachments held by another record.
        {create_with_assets({asset("asset_1", "item_new")}), "attachment asset_1 is held by item item_1"},
        {create_with_assets({asset("asset_y", "item_new")}), "attachment asset_y is held by item item_1"},
        {remote("item.attach_assets", "item_1", {{"assets", {asset("asset_1", "item_1")}}}),
         "attachment asset_1 is held by item item_1"},
        // What the local commands refuse.
        {remote("item.create", "item_new", {{"body", "b"}, {"status", "deleted"}}), "a new item must be in the inbox"},
        {remote("space.create", "space_new", {{"name", "X"}, {"status", "archived"}}), "a new record must be active"},
        {remote("space.create", "space_new", {{"name", "X"}, {"isSystem", true}}), "a system record cannot be created"},
        {remote("space_type.create", "space_type_new", {{"name", "X"}, {"isSystem", true}}),
         "a system record cannot be created"},
        {remote("space.create", "space_new", {{"name", "  "}}), "space name cannot be empty"},
        {remote("space.rename", "space_1", {{"name", ""}}), "space name cannot be empty"},
        {remote("space_type.rename", "space_type_a", {{"name", std::string(81, 'n')}}),
         "space type name cannot be longer than 80 characters"},
        {remote("space.rename", "space_general", {{"name", "Mine"}}), "system space cannot be renamed"},
        {remote("space.archive", "space_general", json::object()), "system space cannot be archived"},
        {remote("space.update_type", "space_general", {{"spaceTypeId", "space_type_a"}}),
         "system space type cannot be changed"},
        {remote("space_type.rename", "space_type_other", {{"name", "Mine"}}), "system space type cannot be renamed"},
        {remote("space_type.archive", "space_type_other", json::object()), "system space type cannot be archived"},
        {remote("space_type.restore", "space_type_other", json::object()), "system space type cannot be restored"},
    };
    // All cases share this store, which works because a refused event leaves the records as they
    // were. The extra attachment row added below occupies the path that asset_y of item_new would
    // get, so that case has a free id but a taken path and is refused as held by item_1.
    SyncTestStore s;
    seed(s);
    // An attachment row of an older version, at a path of another item.
    s.exec(
        "insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, relative_path, size_bytes, "
        "sha256, width, height, created_at) values ('asset_legacy', 'item_1', 'image', 'paste', 'image/png', "
        "'y.png', 'assets/items/item_new/asset_y.png', 3, 'x', 1, 1, 't')");
    // Each case takes the next number, 11, 12 and so on, because the one before moved the cursor.
    // A repeated number would lie at the cursor and be handled as read before or as a changed
    // history, and the refusal would not be tested.
    std::int64_t seq = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pulled.event.op_type + " -> " + c.reason);
        PulledSyncEvent pulled = c.pulled;
        pulled.event.server_seq = ++seq;
        // Taken anew for each case, so a case that does write something is reported there and does
        // not also fail those after it.
        auto before = records_of(s);
        // A page of one event, handed over as a span over the local copy. Without files the
        // attachments are judged by their records and by the rows in the store.
        auto outcome = apply_pulled_sync_events(s.store_, nullptr, std::span(&pulled, 1), nullptr);
        ASSERT_TRUE(outcome) << outcome.error().joined();
        EXPECT_EQ(outcome->cursor, seq) << "the cursor moves past it";
        ASSERT_EQ(outcome->refused.size(), 1u);
        EXPECT_TRUE(outcome->refused[0].reason.starts_with(c.reason)) << outcome->refused[0].reason;
        EXPECT_EQ(records_of(s), before) << "nothing of it is written";
    }
    // One row per case. This holds while kKeptRefusals is not below the number of cases; beyond
    // that the oldest rows are dropped and the count falls short.
    EXPECT_EQ(s.count("sync_refused_events"), static_cast<std::int64_t>(cases.size()));
}

// An event this version cannot read ends the page just before it: what came
// before is stored, nothing after is applied, and nothing is refused, so an
// update of the program resumes there.
TEST(ApplySyncEventsRefusals, AnEventOfANewerVersionStopsThePageBeforeIt) {
    auto versioned = remote("item.update_body", "item_1", {{"body", "b"}});
    // 7 is one above the version `remote` writes. The op type and payload are ordinary, so the
    // version alone has to stop the page.
    versioned.payload_version = 7;
    // Unknown texts count as a newer version's and not as faults. "Question" differs from the
    // known "question" only in its capital, so the comparison is exact. A space with status
    // "deleted" stops the page, while "archived", which is known but not allowed for a new space,
    // is merely refused.
    const std::vector<SyncEvent> cases = {
        versioned,
        remote("item.mystery", "item_1", json::object()),
        with(remote("note.create", "note_1", json::object()), [](SyncEvent& e) { e.entity_type = "note"; }),
        remote("item.create", "item_new", {{"body", "b"}, {"bodyFormat", "bogus"}}),
        remote("item.create", "item_new", {{"body", "b"}, {"kind", "Question"}}),
        remote("item.create", "item_new", {{"body", "b"}, {"queueId", "later"}}),
        remote("space.create", "space_new", {{"name", "X"}, {"status", "deleted"}}),
        remote("space_type.create", "space_type_new", {{"name", "X"}, {"status", "gone"}}),
        create_with_assets({asset_with("kind", "video")}),
        create_with_assets({asset_with("captureMode", "drone")}),
    };
    for (const auto& event : cases) {
        SCOPED_TRACE(event.op_type + " " + event.payload.text());
        SyncTestStore s;
        seed(s);
        // The sequences are 3, 10 and 11, with the unreadable event in the middle. The cursor must
        // end at 3: at 10 an updated program would not ask for that event again, and its change
        // would be lost on this device.
        auto result =
            apply_sync_events(s.store_, {remote("item.update_body", "item_1", {{"body", "applied"}}, 3, "op_ok"), event,
                                         remote("space.rename", "space_1", {{"name", "After"}}, 11, "op_after")});
        // A failure here does not mean that nothing was stored. The first event is committed, and
        // the error tells the caller why the rest was left.
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is(ErrorKind::NewerSyncEvent));
        EXPECT_EQ(result.error().message(), kNewerVersionSyncMessage);
        EXPECT_EQ(s.text("select value from sync_state where key = 'last_pulled_server_seq'"), "3");
        EXPECT_EQ(s.text("select body from items where id = 'item_1'"), "applied");
        EXPECT_EQ(s.text("select name from spaces where id = 'space_1'"), "Work");
        // Still the two seeded items, so a create that stops the page has not left part of its
        // item behind.
        EXPECT_EQ(s.count("items"), 2);
        EXPECT_EQ(s.count("sync_refused_events"), 0);
    }
}

// Targets that are gone fall back where a local command would land: an item
// in General, a space in Other. Two devices archiving types at the same
// moment, one naming the other's as replacement, end alike everywhere.
TEST_F(ApplySyncPage, MissingOrArchivedTargetsFallBackToTheSystemRecords) {
    // A third custom type, needed for the last event of the page, which archives a type and names
    // that same type as its replacement.
    exec(
        "insert into space_types (id, name, sort_order, status, is_system, created_at, updated_at) values "
        "('space_type_d', 'Delta', 130, 'active', 0, 't', 't')");
    // One space in space_type_b and one in space_type_d, so each of the three archived types has a
    // space of its own to move.
    exec(
        "insert into spaces (id, name, normalized_name, space_type_id, status, is_system, created_at, updated_at) "
        "values ('space_3', 'Trip', 'trip', 'space_type_b', 'active', 0, 't', 't'), "
        "('space_4', 'Desk', 'desk', 'space_type_d', 'active', 0, 't', 't')");
    // The order matters. Event 3 moves space_1 and space_2 from type a to type b, which is still
    // active. Event 4 archives b and names a, by now archived, so those two and space_3 go to
    // space_type_other. Event 5 names the type being archived, which cannot take its own spaces,
    // so space_4 goes to Other too. Events 1 and 2 name a space that does not exist and put their
    // items in General.
    auto applied = apply_sync_events(
        store_,
        {remote("item.update_space", "item_1", {{"toSpaceId", "space_gone"}}, 1, "op_a"),
         remote("item.create", "item_new", {{"body", "b"}, {"spaceId", "space_gone"}}, 2, "op_b"),
         remote("space_type.archive", "space_type_a", {{"replacementSpaceTypeId", "space_type_b"}}, 3, "op_c"),
         remote("space_type.archive", "space_type_b", {{"replacementSpaceTypeId", "space_type_a"}}, 4, "op_d"),
         remote("space_type.archive", "space_type_d", {{"replacementSpaceTypeId", "space_type_d"}}, 5, "op_e")});
    ASSERT_TRUE(applied) << applied.error().joined();
    EXPECT_EQ(rows("select id, space_id from items where id in ('item_1', 'item_new') order by id"),
              (std::vector<std::vector<std::string>>{{"item_1", "space_general"}, {"item_new", "space_general"}}));
    EXPECT_EQ(rows("select id, space_type_id from spaces where is_system = 0 order by id"),
              (std::vector<std::vector<std::string>>{{"space_1", "space_type_other"},
                                                     {"space_2", "space_type_other"},
                                                     {"space_3", "space_type_other"},
                                                     {"space_4", "space_type_other"}}));
    // A target that is gone is no fault of the event: another device may have removed it in the
    // meantime. Such events are applied with the fallback and not refused.
    EXPECT_EQ(count("sync_refused_events"), 0);
}

// A pulled name that another local record holds: the system record, else the
// smaller id, keeps it; the other takes the next free " (n)", and a local
// record that yields is renamed through the journal.
TEST_F(ApplySyncPage, NameClashesAreSettledTheSameWayOnEveryDevice) {
    struct Case {
        std::string what;
        SyncEvent event;
        std::string setup;
        std::vector<std::vector<std::string>> names;  // id, name of the table afterwards
        // At most one entry, flattened to four texts: the entity id, the op type, then fromName
        // and name from the payload. An empty list means that nothing may be journalled.
        std::vector<std::string> journal;             // entity id, op type, payload of new entries
    };
    // General is left out, as no case touches it, but the type query keeps the system type Other,
    // because one case clashes with its name.
    const char* kSpaces = "select id, name from spaces where id != 'space_general' order by id";
    const char* kTypes = "select id, name from space_types where is_system = 0 or id = 'space_type_other' order by id";
    // Ids are compared as text. space_new comes after space_1, so the pulled " WORK " yields and
    // is stored trimmed as "WORK (2)"; space_0 comes before it, so the local "Work" yields. With
    // "Work" and "Work (2)" both taken the next number is 3. space_type_0 comes before
    // space_type_other as well, yet becomes "other (2)", because a system record keeps its name
    // whatever the ids.
    const std::vector<Case> cases = {
        {"pulled space with the larger id yields",
         remote("space.create", "space_new", {{"name", " WORK "}}),
         "",
         {{"space_1", "Work"}, {"space_2", "Old"}, {"space_new", "WORK (2)"}},
         {}},
        {"local space with the larger id yields",
         remote("space.create", "space_0", {{"name", "work"}}),
         "",
         {{"space_0", "work"}, {"space_1", "Work (2)"}, {"space_2", "Old"}},
         {"space_1", "space.rename", "Work", "Work (2)"}},
        {"a third clashing name takes the next number",
         remote("space.create", "space_new", {{"name", "work"}}),
         "insert into spaces (id, name, normalized_name, space_type_id, status, is_system, created_at, updated_at) "
         "values ('space_9', 'Work (2)', 'work (2)', 'space_type_other', 'active', 0, 't', 't')",
         {{"space_1", "Work"}, {"space_2", "Old"}, {"space_9", "Work (2)"}, {"space_new", "work (3)"}},
         {}},
        {"a rename onto a taken name",
         remote("space.rename", "space_2", {{"name", "work"}}),
         "",
         {{"space_1", "Work"}, {"space_2", "work (2)"}},
         {}},
        {"local space type with the larger id yields",
         remote("space_type.create", "space_type_0", {{"name", "ALPHA"}}),
         "",
         {{"space_type_0", "ALPHA"},
          {"space_type_a", "Alpha (2)"},
          {"space_type_b", "Beta"},
          {"space_type_c", "Gone"},
          {"space_type_other", "Other"}},
         {"space_type_a", "space_type.rename", "Alpha", "Alpha (2)"}},
        {"a system space type keeps its name",
         remote("space_type.create", "space_type_0", {{"name", "other"}}),
         "",
         {{"space_type_0", "other (2)"},
          {"space_type_a", "Alpha"},
          {"space_type_b", "Beta"},
          {"space_type_c", "Gone"},
          {"space_type_other", "Other"}},
         {}},
        {"a space type rename onto a taken name",
         remote("space_type.rename", "space_type_b", {{"name", "alpha"}}),
         "",
         {{"space_type_a", "Alpha"},
          {"space_type_b", "alpha (2)"},
          {"space_type_c", "Gone"},
          {"space_type_other", "Other"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Settling a clash renames records and may journal, so each case starts from its own
        // seeded store.
        testing::SyncTestStore s;
        seed(s);
        if (!c.setup.empty()) s.exec(c.setup);
        auto applied = apply_sync_events(s.store_, {c.event});
        ASSERT_TRUE(applied) << applied.error().joined();
        auto names = s.rows(c.event.entity_type == "space" ? kSpaces : kTypes);
        EXPECT_EQ(names, c.names);
        auto journal = s.rows("select entity_id, op_type, payload from op_log");
        // When the pulled record yields, its changed name is not journalled, since another device
        // settling the same clash arrives at the same name. Only a local record that had to yield
        // produces an entry.
        if (c.journal.empty()) {
            EXPECT_TRUE(journal.empty());
        } else {
            // Exactly one entry, for the renamed local record; a second would mean that the pulled
            // event had been journalled too.
            ASSERT_EQ(journal.size(), 1u);
            EXPECT_EQ(journal[0][0], c.journal[0]);
            EXPECT_EQ(journal[0][1], c.journal[1]);
            // The payload is parsed and not compared as text, so the order of its members and any
            // further ones do not matter.
            auto payload = json::parse(journal[0][2]);
            EXPECT_EQ(payload.at("fromName"), c.journal[2]);
            EXPECT_EQ(payload.at("name"), c.journal[3]);
        }
        // The page committed with the clash settled: its cursor moved.
        EXPECT_EQ(s.text("select value from sync_state where key = 'last_pulled_server_seq'"), "10");
    }
}

TEST_F(ApplySyncPage, CursorRules) {
    // An empty page on a store without a cursor returns 0 and also stores it. The update statement
    // below relies on that row being there.
    EXPECT_EQ(*apply_sync_events(store_, {}), 0);
    EXPECT_EQ(cursor(), "0");

    exec("update sync_state set value = '20' where key = 'last_pulled_server_seq'");
    // The stored value is returned unchanged; an empty page does not reset the cursor.
    EXPECT_EQ(*apply_sync_events(store_, {}), 20);

    // Own events apply nothing but move the cursor; lower sequences never move it back.
    add_op({.id = "op_own_1", .op_type = "item.mystery"});
    add_op({.id = "op_own_2"});
    auto own = remote("item.mystery", "item_1", json::object(), 25, "op_own_1");
    auto own_body = remote("item.update_body", "item_1", {{"body", "echo"}}, 22, "op_own_2");
    auto before = dump();
    // The sequences come as 25 and then 22, and the result is the highest, not the last. The body
    // "echo" must not be written, since it is this device's own change coming back.
    EXPECT_EQ(*apply_sync_events(store_, {own, own_body}), 25);
    EXPECT_EQ(cursor(), "25");
    // The cursor is expected to move, so it is put back before the dumps are compared; otherwise
    // that wanted change would make them differ.
    exec("update sync_state set value = '20' where key = 'last_pulled_server_seq'");
    EXPECT_EQ(dump(), before);

    // Without a server sequence: applied, even over a pending local change, and the cursor stays.
    exec("update sync_state set value = '25' where key = 'last_pulled_server_seq'");
    // Without a sequence the event cannot be set against the cursor, so it is not skipped and does
    // not move it.
    auto unsequenced = remote("item.update_body", "item_1", {{"body", "no seq"}}, std::nullopt);
    EXPECT_EQ(*apply_sync_events(store_, {unsequenced}), 25);
    EXPECT_EQ(text("select body from items where id = 'item_1'"), "no seq");
    EXPECT_EQ(text("select coalesce(server_seq, 'NULL') from sync_history"), "NULL");
}

// A page the server sends again, or one that goes back below the cursor,
// changes nothing it already changed: a body edited twice stays at its
// second edit. Only what lies above the stored cursor is applied.
TEST_F(ApplySyncPage, EventsAtOrBelowTheStoredCursorAreSkippedAndCounted) {
    ASSERT_TRUE(
        apply_sync_events(store_, {remote("item.update_body", "item_1", {{"body", "first edit"}}, 6, "op_a"),
                                   remote("item.update_body", "item_1", {{"body", "second edit"}}, 7, "op_b")}));
    // Counted after the first page, so the check further down sees what the second page adds.
    auto history = count("sync_history");
    // Capture starts after the first page, so the log holds the lines of the calls below and not
    // those of the setup.
    testing::LogCapture log;
    // The cursor stands at 7. op_a, op_b and op_old, at 6, 7 and 5, are skipped, and op_c at 8 is
    // applied. op_old has an unknown op type, which does not stop the page because it is skipped
    // before its content is judged.
    auto cursor = apply_sync_events(store_, {remote("item.update_body", "item_1", {{"body", "first edit"}}, 6, "op_a"),
                                             remote("item.update_body", "item_1", {{"body", "second edit"}}, 7, "op_b"),
                                             // Applied before under this cursor, whatever it holds now.
                                             remote("item.mystery", "item_1", json::object(), 5, "op_old"),
                                             remote("space.rename", "space_1", {{"name", "Renamed"}}, 8, "op_c")});
    ASSERT_TRUE(cursor) << cursor.error().joined();
    EXPECT_EQ(*cursor, 8);
    // Applying the page from its start would first put back "first edit" and write history for
    // both edits, even though the text would end the same. The unchanged body and the single added
    // history row together rule that out.
    EXPECT_EQ(text("select body from items where id = 'item_1'"), "second edit");
    EXPECT_EQ(text("select name from spaces where id = 'space_1'"), "Renamed");
    EXPECT_EQ(count("sync_history"), history + 1) << "the rename's only";
    // One line for the whole page with a count of 3, not one per skipped event. The cursor it
    // names is the stored one from before the page, 7.
    ASSERT_EQ(log.at(LogLevel::Debug).size(), 1u);
    EXPECT_EQ(log.at(LogLevel::Debug)[0].target, "marlinde_desktop::sync");
    EXPECT_EQ(log.at(LogLevel::Debug)[0].message, "Cloud Sync skipped remote events read before count=3 cursor=7");

    // A page wholly behind the cursor: nothing applied, the cursor kept.
    auto before = dump();
    // The page's highest sequence is 6, but the cursor remains 8: a page from further back cannot
    // move it down.
    EXPECT_EQ(*apply_sync_events(store_, {remote("item.update_body", "item_1", {{"body", "first edit"}}, 6, "op_a")}),
              8);
    EXPECT_EQ(dump(), before);
}

// A page applies in the order it lists its events; what lies at or below
// the cursor must have been read before, or the server's history changed.
TEST(ApplySyncEvents, PagesAsTheServerNumbersThem) {
    // Item id, op id and body all come from one short label, so "7" and "7b" can share the
    // sequence 7 and still be different changes. The version can be raised to 7 to make an event
    // that this program cannot read.
    auto create = [](const std::string& n, std::int64_t seq, std::int64_t version = 6) {
        SyncEvent event = remote("item.create", "item_" + n, {{"body", "body " + n}}, seq, "op_" + n);
        event.payload_version = version;
        return event;
    };
    // An edit with a higher sequence than the creates it is listed before, so a page can apply
    // sequence 10 while 8 and 9 are still open.
    const SyncEvent edit_7 = remote("item.update_body", "item_7", {{"body", "edited"}}, 10, "op_10");
    struct Case {
        const char* label;
        // Pages are applied in turn to the same store, and the error and the cursor are those
        // after the last one.
        std::vector<std::vector<SyncEvent>> pages;  // after the page of "op_6" and "op_7"
        std::string error;                          // of the last page; empty: applied
        std::string cursor;
        std::string items;  // the ids of the items the pages created, in order
    };
    // In "descending", 9 comes before 8 and both are applied: each is set against the cursor
    // stored before the page, 7, not against a cursor moving along with the page. In the last case
    // the first page applies edit_7 at 10 and stops at 9, so the cursor has to stay at 7 for 8 to
    // be fetched. The second page then skips edit_7, although 10 lies above the cursor, applies 8,
    // and moves the cursor to 10.
    const Case cases[] = {
        {"descending", {{create("9", 9), create("8", 8)}}, "", "9", "item_6,item_7,item_8,item_9"},
        {"the cursor's event again before new ones",
         {{create("7", 7), create("8", 8)}},
         "",
         "8",
         "item_6,item_7,item_8"},
        {"every event read before", {{create("6", 6), create("7", 7)}}, "", "7", "item_6,item_7"},
        {"at the cursor, never read",
         {{create("7b", 7), create("8", 8)}},
         "Cloud Sync stopped: the server's history changed: it sent server seq 7 at or below this device's cursor 7 "
         "as a change this device never read; nothing of the page was applied",
         "7",
         "item_6,item_7"},
        // Stopped before a newer version's event, the cursor stays below it and
        // below what came after it in the page; the page once the newer
        // version's event is out of the way skips what was applied.
        {"stopped before a newer version, in any order",
         {{edit_7, create("9", 9, 7), create("8", 8)}, {edit_7, create("8", 8)}},
         "",
         "10",
         "item_6,item_7,item_8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SyncTestStore s;
        // Sets the cursor to 7 and makes op_6 and op_7 changes that this store has read, which the
        // cases that send them again depend on.
        ASSERT_TRUE(apply_sync_events(s.store_, {create("6", 6), create("7", 7)}));
        // Overwritten by each page. The failure of the first page in the last case is expected and
        // is deliberately not examined.
        Result<std::int64_t> last = 0;
        for (const auto& page : c.pages) {
            // Marks the body before each page. If the second page applied edit_7 again, the body
            // would turn to "edited"; the first page is free to do so, because the mark is renewed
            // after it.
            s.exec("update items set body = 'kept' where id = 'item_7'");
            last = apply_sync_events(s.store_, page);
        }
        if (c.error.empty())
            EXPECT_TRUE(last) << last.error().joined();
        else
            EXPECT_EQ(testing::failure(last), c.error);
        EXPECT_EQ(s.text("select value from sync_state where key = 'last_pulled_server_seq'"), c.cursor);
        // In the case that fails, item_8 must be missing too: its event was sound and above the
        // cursor, but it shares a page with one that shows a changed history.
        EXPECT_EQ(s.text("select group_concat(id) from (select id from items order by id)"), c.items);
        EXPECT_EQ(s.text("select body from items where id = 'item_7'"), "kept") << "read before: not applied again";
    }
}

TEST_F(ApplySyncPage, FieldDefaultsAndLenientReads) {
    // Leaves out members or gives them a type that does not fit, in places where the apply falls
    // back to a default and does not refuse. The number 18446744073709551615 is the largest
    // unsigned 64-bit value and too big for a signed one, so it stands for an integer that cannot
    // be stored as a sort order.
    auto page = std::vector<SyncEvent>{
        remote("item.create", "item_min", {{"body", "b"}}, 1, "op_a"),
        remote("item.update_body", "item_min", {{"body", "b2"}, {"updatedAt", 7}}, 2, "op_b"),
        remote("item.delete", "item_1", {{"purgeAfter", 30}}, 3, "op_c"),
        remote("item.update_star", "item_2", json::object(), 4, "op_d"),
        remote("space.create", "space_new", {{"name", "Fresh"}, {"spaceTypeId", "space_type_missing"}, {"isSystem", 1}},
               5, "op_e"),
        remote("space.update_type", "space_1", {{"spaceTypeId", "space_type_c"}}, 6, "op_f"),
        remote("space_type.create", "space_type_n1", {{"name", "N1"}}, 7, "op_g"),
        remote("space_type.create", "space_type_n2", {{"name", "N2"}, {"sortOrder", 2.5}}, 8, "op_h"),
        remote("space_type.create", "space_type_n3", {{"name", "N3"}, {"sortOrder", 18446744073709551615u}}, 9, "op_i"),
        remote("space_type.archive", "space_type_b", {{"replacementSpaceTypeId", "nothing"}}, 10, "op_j"),
    };
    // Gives item_2 a star, so that the payload without "starredAt" has something to clear. A
    // missing member clears the star, whereas a number there is refused in the test above.
    exec("update items set starred_at = 'S0' where id = 'item_2'");
    auto applied = apply_sync_events(store_, page);
    ASSERT_TRUE(applied) << applied.error().joined();
    // A missing space becomes General, and a missing sort key becomes the client time, a colon and
    // the item id, which keeps it distinct between items. The updatedAt of 7 is not text and is
    // treated as absent, so the client time is used.
    EXPECT_EQ(rows("select body, body_format, status, kind, queue_id, space_id, sort_key, source, created_at, "
                   "updated_at, deleted_at, purge_after, starred_at from items where id = 'item_min'"),
              (std::vector<std::vector<std::string>>{{"b2", "plain", "inbox", "plain", "inbox", "space_general",
                                                      std::string(kCca) + ":item_min", "sync", kCca, kCca, "NULL",
                                                      "NULL", "NULL"}}));
    // No deletedAt is given, so the client time stands in for it. The purgeAfter of 30 is not text
    // and ends as null.
    EXPECT_EQ(text("select deleted_at || '|' || coalesce(purge_after, 'NULL') from items where id = 'item_1'"),
              std::string(kCca) + "|NULL");
    EXPECT_EQ(text("select coalesce(starred_at, 'NULL') from items where id = 'item_2'"), "NULL");
    EXPECT_EQ(text("select old_value from sync_history where field_name = 'starredAt'"), "S0");
    // The unknown type falls back to Other. isSystem is the number 1 and not the boolean true, so
    // it reads as false; true itself would have the event refused.
    EXPECT_EQ(text("select space_type_id || '|' || is_system from spaces where id = 'space_new'"),
              "space_type_other|0");
    EXPECT_EQ(text("select space_type_id from spaces where id = 'space_1'"), "space_type_c");  // archived type kept
    // 120 is the highest seeded sort order, so the first type gets 130. The values 2.5 and the
    // oversized integer are unusable and treated like a missing one, which gives 140 and 150 as
    // each new type raises the highest.
    EXPECT_EQ(rows("select id, sort_order from space_types where id like 'space_type_n%' order by id"),
              (std::vector<std::vector<std::string>>{
                  {"space_type_n1", "130"}, {"space_type_n2", "140"}, {"space_type_n3", "150"}}));
    // A replacement that does not exist does not prevent the archiving; it only decides where the
    // spaces go.
    EXPECT_EQ(text("select status from space_types where id = 'space_type_b'"), "archived");
}

TEST_F(ApplySyncPage, MissingTargetsWriteNothing) {
    auto before = dump();
    // Edits of records this store does not have. The detach names asset_1, which exists but
    // belongs to item_1, so looking it up by its own id without regard to the item would remove
    // another item's attachment.
    auto page = std::vector<SyncEvent>{
        remote("item.update_body", "item_none", {{"body", "b"}}, 1, "op_a"),
        remote("item.attach_assets", "item_none", {{"assets", {asset("asset_9", "item_none")}}}, 2, "op_b"),
        remote("item.detach_asset", "item_none", {{"assetId", "asset_1"}}, 3, "op_c"),
        remote("space.rename", "space_none", {{"name", "Nobody"}}, 4, "op_d"),
        remote("space_type.rename", "space_type_none", {{"name", "Nobody"}}, 5, "op_e"),
    };
    ASSERT_TRUE(apply_sync_events(store_, page));
    // The cursor row did not exist when the first dump was taken and is the one thing this page
    // may write, so it is removed before the comparison.
    exec("delete from sync_state where key = 'last_pulled_server_seq'");
    EXPECT_EQ(dump(), before);
}

// Another device's create of an item this device has (a replay, or a
// second create of one id) must not take its attachments away; an
// attachment that arrives twice is added once.
TEST_F(ApplySyncPage, AnExistingItemAndItsAttachmentsStayAsTheyAre) {
    auto before = records_of(*this);
    // The first create has an empty attachment list and the second a new attachment. Neither
    // replaces the body, drops asset_1 or adds asset_7: for an item that exists, a create changes
    // nothing at all.
    ASSERT_TRUE(apply_sync_events(
        store_,
        {remote("item.create", "item_1", {{"body", "other"}, {"assets", json::array()}}, 1, "op_a"),
         remote("item.create", "item_1", {{"body", "other"}, {"assets", {asset("asset_7", "item_1")}}}, 2, "op_b")}));
    EXPECT_EQ(records_of(*this), before);

    // The two events have different op ids and sequences, so both get past the cursor check and
    // the repeat has to be noticed by the attachment itself. The stored row equals the incoming
    // record here; the refused attach of asset_1 in the refusal table differs from its row in
    // checksum and height.
    ASSERT_TRUE(apply_sync_events(
        store_, {remote("item.attach_assets", "item_1", {{"assets", {asset("asset_2", "item_1")}}}, 3, "op_c"),
                 remote("item.attach_assets", "item_1", {{"assets", {asset("asset_2", "item_1")}}}, 4, "op_d")}));
    EXPECT_EQ(text("select group_concat(id) from (select id from item_assets where item_id = 'item_1' order by id)"),
              "asset_1,asset_2");
    EXPECT_EQ(count("sync_refused_events"), 0);
}

TEST_F(ApplySyncPage, LaterEventsOfAPageSeeEarlierOnes) {
    ASSERT_TRUE(apply_sync_events(store_, {remote("item.create", "item_new", {{"body", "first"}}, 1, "op_a"),
                                           remote("item.update_body", "item_new", {{"body", "second"}}, 2, "op_b")}));
    // The update finds the item created just before it in the same transaction. Looking up targets
    // before the page began would miss it and lose the edit.
    EXPECT_EQ(text("select body from items where id = 'item_new'"), "second");
    EXPECT_EQ(text("select old_value from sync_history"), "first");
}

TEST(DecodeItemAssetPayload, AbsentAssetsGiveAnEmptyList) {
    // An array has no members, so it counts as a payload without "assets". That is different from
    // a payload whose "assets" is present but null, which is refused.
    EXPECT_TRUE(decode_item_asset_payload(json::array())->empty());
    EXPECT_TRUE(decode_item_asset_payload(json{{"body", "b"}})->empty());
    EXPECT_TRUE(decode_item_asset_payload(json{{"assets", json::array()}})->empty());
    auto decoded = decode_item_asset_payload(json{{"assets", {asset("a", "i")}}});
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ((*decoded)[0].relative_path, "assets/items/i/a.png");
    EXPECT_EQ((*decoded)[0].capture_mode, CaptureMode::Paste);
}

// Only the attachments of an event that could be accepted are fetched.
TEST(PulledEventAssets, OnlyWellFormedAttachmentsOfAddingEventsAreFetched) {
    EXPECT_EQ(pulled_event_assets(create_with_assets({asset("asset_x", "item_new")})).size(), 1u);
    EXPECT_EQ(
        pulled_event_assets(remote("item.attach_assets", "item_1", {{"assets", {asset("asset_x", "item_1")}}})).size(),
        1u);
    // The attachment names item_1 while the event creates item_new. The event would be refused, so
    // fetching its file would be wasted.
    EXPECT_TRUE(pulled_event_assets(create_with_assets({asset_with("itemId", "item_1")})).empty());
    // The list itself is well formed, but a detach adds nothing, so the op type is looked at
    // before the payload.
    EXPECT_TRUE(
        pulled_event_assets(remote("item.detach_asset", "item_1", {{"assets", {asset("asset_x", "item_1")}}})).empty());
    PulledSyncEvent unreadable = create_with_assets({asset("asset_x", "item_new")});
    // The attachment is sound and would be returned on its own. The reading error overrides that,
    // because such an event is going to be refused whatever its payload holds.
    unreadable.unreadable = "read sync event";
    EXPECT_TRUE(pulled_event_assets(unreadable).empty());
}

}  // namespace
}  // namespace marlinde
