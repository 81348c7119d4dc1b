#include "core/store_facade/sync_apply/pulled_events.hpp"

#include <gtest/gtest.h>

#include "core/testing/log_capture.hpp"
#include "core/testing/sync_test_fixture.hpp"

namespace marlinde {
namespace {

using nlohmann::json;
using testing::OpRow;
using testing::SyncTestStore;

constexpr const char* kCca = "2026-03-01T10:00:00+00:00";
constexpr const char* kT0 = "2026-01-01T00:00:00+00:00";

json asset(const std::string& id, const std::string& item_id, const std::string& file) {
    return {{"id", id},
            {"itemId", item_id},
            {"kind", "image"},
            {"captureMode", "paste"},
            {"mimeType", "image/png"},
            {"filename", file},
            {"relativePath", "assets/items/" + item_id + "/" + file},
            {"sizeBytes", 3},
            {"sha256", std::string(64, 'a')},
            {"width", 1},
            {"height", 2},
            {"createdAt", kT0}};
}

std::string entity_type_of(const std::string& op_type) { return op_type.substr(0, op_type.find('.')); }

SyncEvent remote(const std::string& op_type, const std::string& entity_id, json payload,
                 std::optional<std::int64_t> server_seq = 10, const std::string& client_op_id = "op_remote_1") {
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
    s.exec(std::string("insert into spaces (id, name, normalized_name, space_type_id, status, is_system, created_at, "
                       "updated_at, archived_at) values "
                       "('space_1', 'Work', 'work', 'space_type_a', 'active', 0, '") +
           kT0 + "', '" + kT0 +
           "', null), "
           "('space_2', 'Old', 'old', 'space_type_a', 'archived', 0, '" +
           kT0 + "', '" + kT0 + "', '" + kT0 + "')");
    s.exec(std::string("insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, "
                       "created_at, updated_at, deleted_at, purge_after, starred_at) values "
                       "('item_1', 'old body', 'plain', 'inbox', 'plain', 'inbox', 'space_1', 'k1', 'desktop', '") +
           kT0 + "', '" + kT0 +
           "', null, null, null), "
           "('item_2', 'trashed', 'plain', 'deleted', 'plain', 'inbox', 'space_1', 'k2', 'desktop', '" +
           kT0 + "', '" + kT0 + "', '" + kT0 + "', '" + kT0 + "', null)");
    s.exec(std::string("insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, relative_path, "
                       "size_bytes, sha256, width, height, created_at) values ('asset_1', 'item_1', 'image', 'paste', "
                       "'image/png', 'a.png', 'assets/items/item_1/a.png', 3, 'x', 1, 1, '") +
           kT0 + "')");
}

struct OpCase {
    SyncEvent event;
    std::string probe;                  // one text that the event changes
    std::string before;                 // its value in the seeded store
    std::string after;                  // its value once the event is applied
    std::vector<std::string> blocking;  // local op types that make the event lose; empty: no conflict rule
    std::vector<std::string> history;   // field name and old value written, when the event keeps one
};

std::vector<OpCase> op_cases() {
    const std::string item =
        "select body || '|' || status || '|' || kind || '|' || queue_id || '|' || space_id || '|' "
        "|| sort_key || '|' || (select count(*) from item_assets where item_id = 'item_new') "
        "from items where id = 'item_new'";
    return {
        {remote("item.create", "item_new",
                {{"assets", {asset("asset_new", "item_new", "n.png")}},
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
        {remote("item.attach_assets", "item_1",
                {{"assets", {asset("asset_2", "item_1", "b.png")}}, {"updatedAt", "U"}}),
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

std::vector<std::vector<std::string>> history_of(SyncTestStore& s) {
    return s.rows(
        "select entity_type, entity_id, field_name, coalesce(old_value, 'NULL'), replaced_by_client_op_id, "
        "server_seq from sync_history order by rowid");
}

TEST(ApplySyncEvents, EveryOperationTypeAppliedReappliedAndInConflict) {
    enum class Local { None, Pending, NewerSynced, OlderSynced };
    auto cases = op_cases();
    ASSERT_EQ(cases.size(), 18u);
    for (const auto& c : cases) {
        for (auto local : {Local::None, Local::Pending, Local::NewerSynced, Local::OlderSynced}) {
            SCOPED_TRACE(c.event.op_type + " local=" + std::to_string(static_cast<int>(local)));
            SyncTestStore s;
            seed(s);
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
            ASSERT_EQ(s.text(c.probe), c.before);
            auto cursor = apply_sync_events(s.store_, {c.event});
            ASSERT_TRUE(cursor) << cursor.error().joined();
            EXPECT_EQ(*cursor, 10);
            EXPECT_EQ(s.text("select value from sync_state where key = 'last_pulled_server_seq'"), "10");

            bool loses = !c.blocking.empty() && (local == Local::Pending || local == Local::NewerSynced);
            EXPECT_EQ(s.text(c.probe), loses ? c.before : c.after);
            auto history = history_of(s);
            if (loses || c.history.empty()) {
                EXPECT_TRUE(history.empty());
            } else {
                ASSERT_EQ(history.size(), 1u);
                EXPECT_EQ(history[0], (std::vector<std::string>{c.event.entity_type, c.event.entity_id, c.history[0],
                                                                c.history[1], "op_remote_1", "10"}));
            }
            // Nothing applied is journalled.
            EXPECT_EQ(s.count("op_log"), local == Local::None ? 0 : 1);

            // The same event once more, in a later page: the outcome stays.
            auto again = apply_sync_events(s.store_, {c.event});
            ASSERT_TRUE(again) << again.error().joined();
            EXPECT_EQ(s.text(c.probe), loses ? c.before : c.after);
        }
    }
}

class ApplySyncPage : public testing::SyncStoreTest {
protected:
    ApplySyncPage() { seed(*this); }
    std::string cursor() {
        return text("select coalesce((select value from sync_state where key = 'last_pulled_server_seq'), 'none')");
    }
};

TEST_F(ApplySyncPage, FailingThirdEventLeavesNothingApplied) {
    exec("insert into sync_state (key, value) values ('last_pulled_server_seq', '4')");
    auto before = dump();
    auto result = apply_sync_events(store_, {remote("item.update_body", "item_1", {{"body", "first"}}, 5, "op_r1"),
                                             remote("space.rename", "space_1", {{"name", "Renamed"}}, 6, "op_r2"),
                                             remote("item.update_body", "item_1", {{"text", "no body"}}, 7, "op_r3")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "sync payload missing string field body");
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(cursor(), "4");
}

TEST_F(ApplySyncPage, BadInputFailsThePageWithItsMessage) {
    struct Case {
        SyncEvent event;
        std::string message;
        std::string setup = {};
    };
    auto versioned = remote("item.update_body", "item_1", {{"body", "b"}});
    versioned.payload_version = 7;
    auto own_versioned = versioned;
    own_versioned.client_op_id = "op_own";
    const std::vector<Case> cases = {
        {versioned, "client upgrade required for sync payload version 7"},
        {own_versioned, "client upgrade required for sync payload version 7"},
        {remote("item.mystery", "item_1", json::object()), "unknown sync op type: item.mystery"},
        {remote("item.create", "item_new", {{"bodyFormat", "plain"}}), "sync payload missing string field body"},
        {remote("item.create", "item_new", {{"body", 3}}), "sync payload missing string field body"},
        {remote("item.create", "item_new", {{"body", "b"}, {"starredAt", 5}}),
         "sync payload field starredAt must be a string or null"},
        {remote("item.update_star", "item_1", {{"starredAt", 5}}),
         "sync payload field starredAt must be a string or null"},
        {remote("item.create", "item_new", {{"body", "b"}, {"assets", nullptr}}), "decode item asset sync payload"},
        {remote("item.create", "item_new", {{"body", "b"}, {"assets", {{{"id", "x"}}}}}),
         "decode item asset sync payload"},
        {remote("item.attach_assets", "item_1", {{"assets", "none"}}), "decode item asset sync payload"},
        {remote("item.detach_asset", "item_1", {{"assetId", nullptr}}), "sync payload missing string field assetId"},
        {remote("item.update_space", "item_1", {{"spaceId", "space_2"}}),
         "sync payload missing string field toSpaceId"},
        {remote("item.reorder", "item_1", {{"sortKey", 1}}), "sync payload missing string field sortKey"},
        {remote("space.rename", "space_1", json::array()), "sync payload missing string field name"},
        {remote("item.create", "item_new", {{"body", "b"}, {"status", "archived"}}), "apply item create"},
        {remote("item.create", "item_new", {{"body", "b"}, {"kind", "Question"}}), "apply item create"},
        {remote("item.create", "item_new", {{"body", "b"}, {"queueId", "later"}}), "apply item create"},
        {remote("space.create", "space_new", {{"name", "X"}, {"status", "deleted"}}), "apply space create"},
        {remote("space_type.create", "space_type_new", {{"name", "X"}, {"status", "gone"}}), "apply space type create"},
        {remote("item.create", "item_new", {{"body", "b"}, {"assets", {asset("asset_x", "item_new", "a.png")}}}),
         "apply item create assets",
         "update item_assets set relative_path = 'assets/items/item_new/a.png' where id = 'asset_1'"},
        {remote("space_type.archive", "space_type_a", {{"replacementSpaceTypeId", "space_type_c"}}),
         "space type is archived"},
        {remote("space_type.archive", "space_type_a", {{"replacementSpaceTypeId", "space_type_zzz"}}),
         "space type not found", "delete from space_types where id = 'space_type_other'"},
    };
    add_op({.id = "op_own"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.op_type + " -> " + c.message);
        if (!c.setup.empty()) exec(c.setup);
        auto before = dump();
        // A valid first event, so that a rollback is visible.
        auto result = apply_sync_events(
            store_, {remote("item.update_body", "item_1", {{"body", "applied"}}, 3, "op_ok"), c.event});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(dump(), before);
    }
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
        std::vector<std::string> journal;             // entity id, op type, payload of new entries
    };
    const char* kSpaces = "select id, name from spaces where id != 'space_general' order by id";
    const char* kTypes = "select id, name from space_types where is_system = 0 or id = 'space_type_other' order by id";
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
        testing::SyncTestStore s;
        seed(s);
        if (!c.setup.empty()) s.exec(c.setup);
        auto applied = apply_sync_events(s.store_, {c.event});
        ASSERT_TRUE(applied) << applied.error().joined();
        auto names = s.rows(c.event.entity_type == "space" ? kSpaces : kTypes);
        EXPECT_EQ(names, c.names);
        auto journal = s.rows("select entity_id, op_type, payload from op_log");
        if (c.journal.empty()) {
            EXPECT_TRUE(journal.empty());
        } else {
            ASSERT_EQ(journal.size(), 1u);
            EXPECT_EQ(journal[0][0], c.journal[0]);
            EXPECT_EQ(journal[0][1], c.journal[1]);
            auto payload = json::parse(journal[0][2]);
            EXPECT_EQ(payload.at("fromName"), c.journal[2]);
            EXPECT_EQ(payload.at("name"), c.journal[3]);
        }
        // The page committed with the clash settled: its cursor moved.
        EXPECT_EQ(s.text("select value from sync_state where key = 'last_pulled_server_seq'"), "10");
    }
}

TEST_F(ApplySyncPage, CursorRules) {
    EXPECT_EQ(*apply_sync_events(store_, {}), 0);
    EXPECT_EQ(cursor(), "0");

    exec("update sync_state set value = '20' where key = 'last_pulled_server_seq'");
    EXPECT_EQ(*apply_sync_events(store_, {}), 20);

    // Own events apply nothing but move the cursor; lower sequences never move it back.
    add_op({.id = "op_own_1", .op_type = "item.mystery"});
    add_op({.id = "op_own_2"});
    auto own = remote("item.mystery", "item_1", json::object(), 25, "op_own_1");
    auto own_body = remote("item.update_body", "item_1", {{"body", "echo"}}, 22, "op_own_2");
    auto before = dump();
    EXPECT_EQ(*apply_sync_events(store_, {own, own_body}), 25);
    EXPECT_EQ(cursor(), "25");
    exec("update sync_state set value = '20' where key = 'last_pulled_server_seq'");
    EXPECT_EQ(dump(), before);

    // Without a server sequence: applied, even over a pending local change, and the cursor stays.
    exec("update sync_state set value = '25' where key = 'last_pulled_server_seq'");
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
    auto history = count("sync_history");
    testing::LogCapture log;
    auto cursor = apply_sync_events(store_, {remote("item.update_body", "item_1", {{"body", "first edit"}}, 6, "op_a"),
                                             remote("item.update_body", "item_1", {{"body", "second edit"}}, 7, "op_b"),
                                             // Applied before under this cursor, whatever it holds now.
                                             remote("item.mystery", "item_1", json::object(), 5, "op_old"),
                                             remote("space.rename", "space_1", {{"name", "Renamed"}}, 8, "op_c")});
    ASSERT_TRUE(cursor) << cursor.error().joined();
    EXPECT_EQ(*cursor, 8);
    EXPECT_EQ(text("select body from items where id = 'item_1'"), "second edit");
    EXPECT_EQ(text("select name from spaces where id = 'space_1'"), "Renamed");
    EXPECT_EQ(count("sync_history"), history + 1) << "the rename's only";
    ASSERT_EQ(log.at(LogLevel::Debug).size(), 1u);
    EXPECT_EQ(log.at(LogLevel::Debug)[0].target, "marlinde_desktop::sync");
    EXPECT_EQ(log.at(LogLevel::Debug)[0].message,
              "Cloud Sync skipped remote events at or below the cursor count=3 cursor=7");

    // A page wholly behind the cursor: nothing applied, the cursor kept.
    auto before = dump();
    EXPECT_EQ(*apply_sync_events(store_, {remote("item.update_body", "item_1", {{"body", "first edit"}}, 6, "op_a")}),
              8);
    EXPECT_EQ(dump(), before);
}

TEST_F(ApplySyncPage, FieldDefaultsAndLenientReads) {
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
    exec("update items set starred_at = 'S0' where id = 'item_2'");
    auto applied = apply_sync_events(store_, page);
    ASSERT_TRUE(applied) << applied.error().joined();
    EXPECT_EQ(rows("select body, body_format, status, kind, queue_id, space_id, sort_key, source, created_at, "
                   "updated_at, deleted_at, purge_after, starred_at from items where id = 'item_min'"),
              (std::vector<std::vector<std::string>>{{"b2", "plain", "inbox", "plain", "inbox", "space_general",
                                                      std::string(kCca) + ":item_min", "sync", kCca, kCca, "NULL",
                                                      "NULL", "NULL"}}));
    EXPECT_EQ(text("select deleted_at || '|' || coalesce(purge_after, 'NULL') from items where id = 'item_1'"),
              std::string(kCca) + "|NULL");
    EXPECT_EQ(text("select coalesce(starred_at, 'NULL') from items where id = 'item_2'"), "NULL");
    EXPECT_EQ(text("select old_value from sync_history where field_name = 'starredAt'"), "S0");
    EXPECT_EQ(text("select space_type_id || '|' || is_system from spaces where id = 'space_new'"),
              "space_type_other|0");
    EXPECT_EQ(text("select space_type_id from spaces where id = 'space_1'"), "space_type_c");  // archived type kept
    EXPECT_EQ(rows("select id, sort_order from space_types where id like 'space_type_n%' order by id"),
              (std::vector<std::vector<std::string>>{
                  {"space_type_n1", "130"}, {"space_type_n2", "140"}, {"space_type_n3", "150"}}));
    EXPECT_EQ(text("select status from space_types where id = 'space_type_b'"), "archived");
    EXPECT_EQ(text("select space_type_id from spaces where id = 'space_new'"), "space_type_other");
}

TEST_F(ApplySyncPage, MissingTargetsWriteNothing) {
    auto before = dump();
    auto page = std::vector<SyncEvent>{
        remote("item.update_body", "item_none", {{"body", "b"}}, 1, "op_a"),
        remote("item.attach_assets", "item_none", {{"assets", {asset("asset_9", "item_none", "z.png")}}}, 2, "op_b"),
        remote("item.detach_asset", "item_none", {{"assetId", "asset_1"}}, 3, "op_c"),
        remote("space.rename", "space_none", {{"name", "Nobody"}}, 4, "op_d"),
        remote("space_type.rename", "space_type_none", {{"name", "Nobody"}}, 5, "op_e"),
    };
    ASSERT_TRUE(apply_sync_events(store_, page));
    exec("delete from sync_state where key = 'last_pulled_server_seq'");
    EXPECT_EQ(dump(), before);
}

TEST_F(ApplySyncPage, CreateOfAnExistingItemKeepsItsColumnsButReplacesItsAssets) {
    auto before = rows("select * from items where id = 'item_1'");
    ASSERT_TRUE(apply_sync_events(
        store_,
        {remote("item.create", "item_1", {{"body", "other"}, {"assets", {asset("asset_7", "item_1", "q.png")}}})}));
    EXPECT_EQ(rows("select * from items where id = 'item_1'"), before);
    EXPECT_EQ(text("select group_concat(id) from item_assets where item_id = 'item_1'"), "asset_7");
}

TEST_F(ApplySyncPage, LaterEventsOfAPageSeeEarlierOnes) {
    ASSERT_TRUE(apply_sync_events(store_, {remote("item.create", "item_new", {{"body", "first"}}, 1, "op_a"),
                                           remote("item.update_body", "item_new", {{"body", "second"}}, 2, "op_b")}));
    EXPECT_EQ(text("select body from items where id = 'item_new'"), "second");
    EXPECT_EQ(text("select old_value from sync_history"), "first");
}

TEST(DecodeItemAssetPayload, AbsentAssetsGiveAnEmptyList) {
    EXPECT_TRUE(decode_item_asset_payload(json::array())->empty());
    EXPECT_TRUE(decode_item_asset_payload(json{{"body", "b"}})->empty());
    EXPECT_TRUE(decode_item_asset_payload(json{{"assets", json::array()}})->empty());
    auto decoded = decode_item_asset_payload(json{{"assets", {asset("a", "i", "f.png")}}});
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ((*decoded)[0].relative_path, "assets/items/i/f.png");
    EXPECT_EQ((*decoded)[0].capture_mode, CaptureMode::Paste);
}

}  // namespace
}  // namespace marlinde
