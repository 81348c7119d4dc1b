/*
 * Runs the shared finders, item queries and listings against a real SQLite store and compares the
 * records, texts or error chains they return. Tests plant rows with raw SQL or upsert_space_type
 * and then query through the same locked connection, so nothing else has to be committed or
 * reopened in between. Raw SQL also puts in values that row mapping refuses, and renamed or
 * dropped tables make statements fail on demand. Many expectations lean on the seed, such as the
 * system space "space_general" and the type "space_type_other" with sort order 70. Destructive
 * steps come after the checks that need the intact tables.
 */
#include "core/queries.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/names.hpp"
#include "core/records/item_json.hpp"
#include "core/row_mapping.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde {
namespace {

// A freshly opened, seeded store in its own directory, locked for the test.
class QueriesTest : public ::testing::Test {
protected:
    // The store is moved into its final member before it is locked, so the lock is taken on the
    // object that stays alive and not on the temporary result. A fatal assertion here makes gtest
    // skip the test body, which is why the tests may dereference lock_ unchecked.
    void SetUp() override {
        auto opened = open_local_store_at(dir_ / "marlinde.sqlite");
        ASSERT_TRUE(opened) << opened.error().joined();
        store_.emplace(std::move(*opened));
        auto locked = store_->lock();
        ASSERT_TRUE(locked) << locked.error().joined();
        lock_.emplace(std::move(*locked));
    }

    DbLock& db() { return *lock_; }

    // The fatal assertion leaves only this helper: a failed statement marks the test as failed,
    // but the calling test runs on. The statement text is part of the message, to show which setup
    // step broke.
    void exec(const std::string& sql) {
        auto done = db()->exec(sql);
        ASSERT_TRUE(done) << sql << ": " << done.error().joined();
    }

    // The normalized name comes from validate_space_name, so the row carries the same key that
    // lookups and ordering use, while `name` is stored as given. Values are pasted between single
    // quotes, so a name holding a single quote would break the statement. The status is not
    // checked, and both timestamps take the same value.
    void insert_space(const std::string& id, const std::string& name, const std::string& status = "active",
                      const std::string& created_at = "2024-01-01T00:00:00+00:00") {
        auto validated = validate_space_name(name);
        ASSERT_TRUE(validated);
        exec(
            fmt::format("insert into spaces (id, name, normalized_name, space_type_id, status, is_system, "
                        "created_at, updated_at) values ('{}', '{}', '{}', 'space_type_other', '{}', 0, '{}', '{}')",
                        id, name, validated->normalized_name, status, created_at, created_at));
    }

    // The id doubles as the sort key, so ordering by sort_key is ordering by id. Neither the space
    // nor the status is checked: tests pass a space that does not exist to get an item the join
    // drops, or "Inbox" to get a row that does not map.
    void insert_item(const std::string& id, const std::string& space_id, const std::string& status = "inbox") {
        exec(
            fmt::format("insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, "
                        "source, created_at, updated_at) values ('{0}', 'body of {0}', 'plain', '{1}', 'plain', "
                        "'inbox', '{2}', '{0}', 'desktop', 't0', 't0')",
                        id, status, space_id));
    }

    // Only the creation time and the capture mode vary, since the tests look at asset order and at
    // modes that do not map. Note the argument order: `mode` comes last and fills {3}, while {2}
    // is the creation time.
    void insert_asset(const std::string& id, const std::string& item_id, const std::string& created_at,
                      const std::string& mode = "file") {
        exec(
            fmt::format("insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, "
                        "relative_path, size_bytes, sha256, width, height, created_at) values ('{0}', '{1}', "
                        "'file', '{3}', 'text/plain', '{0}.txt', 'assets/items/{1}/{0}.txt', 3, 'ab', 0, 0, '{2}')",
                        id, item_id, created_at, mode));
    }

    // Builds a record without storing it. The name is taken as it stands, and tests that need an
    // archived type set the status, and where it matters archived_at, on the result before the
    // upsert.
    SpaceType space_type(std::string id, std::string name, std::int64_t sort_order, bool is_system = false) {
        return SpaceType{std::move(id),
                         std::move(name),
                         sort_order,
                         SpaceStatus::Active,
                         is_system,
                         "2024-02-01T00:00:00+00:00",
                         "2024-02-01T00:00:00+00:00",
                         std::nullopt};
    }

    // Declared first and so destroyed last: the directory has to outlast the store whose database
    // file lies in it.
    testing::TempDir dir_;
    std::optional<LocalStore> store_;
    std::optional<DbLock> lock_;  // released before the store closes
};

// Cuts records down to their ids in the order given, so one comparison checks both which rows came
// back and in what order. It takes a vector of any record type with an `id`, here spaces, space
// types, items and assets.
std::vector<std::string> ids_of(const auto& records) {
    std::vector<std::string> ids;
    for (const auto& record : records) ids.push_back(record.id);
    return ids;
}

// Proves that the finders neither trim nor fold their key. " space_general" misses because of its
// leading blank, and "General" misses by normalized name because the stored key is "general";
// normalizing is the caller's task.
TEST_F(QueriesTest, FindersBindTheKeyUnchanged) {
    auto general = find_space_by_id(db(), "space_general");
    ASSERT_TRUE(general) << general.error().joined();
    ASSERT_TRUE(*general);
    EXPECT_EQ((*general)->name, "General");
    EXPECT_TRUE((*general)->is_system);
    EXPECT_EQ((*general)->space_type_id, "space_type_other");

    EXPECT_EQ(*find_space_by_id(db(), " space_general"), std::nullopt);
    EXPECT_EQ(*find_space_by_id(db(), "space_missing"), std::nullopt);
    EXPECT_EQ(ids_of(std::vector{**find_space_by_normalized_name(db(), "general")}),
              std::vector<std::string>{"space_general"});
    EXPECT_EQ(*find_space_by_normalized_name(db(), "General"), std::nullopt);

    auto other = find_space_type_by_id(db(), "space_type_other");
    ASSERT_TRUE(other && *other);
    EXPECT_EQ((*other)->name, "Other");
    EXPECT_EQ((*other)->sort_order, 70);
    EXPECT_EQ(*find_space_type_by_id(db(), "space_type_none"), std::nullopt);
}

// With both tables renamed, every finder fails while its statement is prepared. The item finder
// fails as well, though `items` is untouched, because its select joins `spaces`.
TEST_F(QueriesTest, FindersReportFailuresUnderTheirContext) {
    exec("alter table spaces rename to spaces_gone");
    exec("alter table space_types rename to space_types_gone");
    const std::vector<std::pair<Error, std::string>> cases = {
        {find_space_by_id(db(), "x").error(), "find space"},
        {find_space_by_normalized_name(db(), "x").error(), "find space by name"},
        {find_space_type_by_id(db(), "x").error(), "find space type"},
        {find_space_type_by_name(db(), "x").error(), "find space type by name"},
        {find_item_by_id(db(), "x").error(), "find item"},
    };
    for (const auto& [error, outer] : cases) {
        EXPECT_EQ(error.message(), outer);
        EXPECT_TRUE(error.has_cause()) << outer;
    }
    // The second message comes from the shared item query beneath the finder, so a failure shows
    // both who asked and which step broke.
    EXPECT_EQ(find_item_by_id(db(), "x").error().chain().at(1), "prepare item query");
}

// Two ways of folding meet here: validate_space_type_name turns Ü into ü, SQLite's lower() does
// not. A stored "Über" is therefore compared as "Über" with the argument "über" and is found under
// no spelling, while a stored "übung" is already small and is found even for "ÜBUNG".
TEST_F(QueriesTest, SpaceTypeNamesFoldOnlyAsciiLetters) {
    // The literals are split because a hex escape takes in every hex digit that follows: without
    // the break, the "be" of "ber" would be read as part of \x9C.
    ASSERT_TRUE(upsert_space_type(db(), space_type("space_type_capital",
                                                   "\xC3\x9C"
                                                   "ber",
                                                   100)));
    ASSERT_TRUE(upsert_space_type(db(), space_type("space_type_small",
                                                   "\xC3\xBC"
                                                   "bung",
                                                   110)));
    struct Case {
        std::string looked_up;
        std::optional<std::string> found;
    };
    const std::vector<Case> cases = {
        // SQLite's lower() keeps the stored capital Ü, the normalized argument has ü.
        {"\xC3\x9C"
         "ber",
         std::nullopt},
        {"\xC3\xBC"
         "ber",
         std::nullopt},
        {"\xC3\x9C"
         "BER",
         std::nullopt},
        {"\xC3\xBC"
         "bung",
         "space_type_small"},
        {"\xC3\x9C"
         "BUNG",
         "space_type_small"},
        {"OTHER", "space_type_other"},
        {"other", "space_type_other"},
    };
    // The finder expects a normalized argument, so each spelling goes through the validator first,
    // as a caller's input would. An absent row becomes nullopt, which lets hits and misses share
    // one comparison.
    for (const auto& c : cases) {
        auto name = validate_space_type_name(c.looked_up);
        ASSERT_TRUE(name);
        auto found = find_space_type_by_name(db(), name->normalized_name);
        ASSERT_TRUE(found) << found.error().joined();
        EXPECT_EQ(*found ? std::optional((*found)->id) : std::nullopt, c.found) << c.looked_up;
    }
}

// The seeded maximum is 70, so the first answer is 80. The archived type at 500 then lifts it to
// 510, which keeps a new type from landing on the order of one that may still be listed with the
// archived ones.
TEST_F(QueriesTest, NextSortOrderCountsArchivedTypes) {
    EXPECT_EQ(*next_space_type_sort_order(db()), 80);
    auto archived = space_type("space_type_old", "Old", 500);
    archived.status = SpaceStatus::Archived;
    archived.archived_at = "2024-03-01T00:00:00+00:00";
    ASSERT_TRUE(upsert_space_type(db(), archived));
    EXPECT_EQ(*next_space_type_sort_order(db()), 510);

    // With no rows there is no maximum, and the result starts from 10 instead of failing. Dropping
    // the table afterwards is the different case of a query that cannot run.
    exec("delete from space_types");
    EXPECT_EQ(*next_space_type_sort_order(db()), 10);

    exec("drop table space_types");
    EXPECT_EQ(next_space_type_sort_order(db()).error().message(), "query next space type sort order");
}

// Only existence counts: the archived id is returned as it is, and so is the seeded
// "space_type_travel". An id without a row gives the fallback and no error.
TEST_F(QueriesTest, SpaceTypeIdFallsBackToOther) {
    auto archived = space_type("space_type_old", "Old", 500);
    archived.status = SpaceStatus::Archived;
    ASSERT_TRUE(upsert_space_type(db(), archived));
    EXPECT_EQ(*space_type_id_or_other(db(), "space_type_old"), "space_type_old");
    EXPECT_EQ(*space_type_id_or_other(db(), "space_type_travel"), "space_type_travel");
    EXPECT_EQ(*space_type_id_or_other(db(), "space_type_nothing"), "space_type_other");
}

// Walks one function through its four outcomes in turn: a refused flag change, an update, an
// insert and a name clash. The record of "space_type_other" read at the start serves as the
// reference for the first two.
TEST_F(QueriesTest, UpsertSpaceType) {
    auto stored_other = **find_space_type_by_id(db(), "space_type_other");

    // Flipping the system flag is refused and writes nothing.
    auto flipped = stored_other;
    // The name changes along with the flag so that a partial write would show: had the update run
    // for the other columns, the stored name would be "Renamed" and the comparison below would
    // fail.
    flipped.is_system = false;
    flipped.name = "Renamed";
    auto refused = upsert_space_type(db(), flipped);
    ASSERT_FALSE(refused);
    // The chain has exactly one message, so this refusal is reported on its own, without the
    // "upsert space type" context that a failing statement gets.
    EXPECT_EQ(refused.error().chain(), std::vector<std::string>{"space type system flag cannot be changed"});
    EXPECT_EQ(**find_space_type_by_id(db(), "space_type_other"), stored_other);

    // The stored flag: every column but created_at follows the record.
    auto updated = stored_other;
    updated.name = "Misc";
    updated.sort_order = 75;
    updated.status = SpaceStatus::Archived;
    updated.created_at = "1999-01-01T00:00:00+00:00";
    updated.updated_at = "2030-01-01T00:00:00+00:00";
    updated.archived_at = "2030-01-01T00:00:00+00:00";
    ASSERT_TRUE(upsert_space_type(db(), updated));
    // The expected record is the new one with a single field put back: the 1999 creation time must
    // be ignored, while the changed name, order, status, update time and archive time must all
    // arrive.
    auto expected = updated;
    expected.created_at = stored_other.created_at;
    EXPECT_EQ(**find_space_type_by_id(db(), "space_type_other"), expected);

    // A new id inserts with the record's own creation time; the name is not trimmed.
    auto fresh = space_type("space_type_new", "  Research ", 90);
    fresh.created_at = "2020-05-05T00:00:00+00:00";
    ASSERT_TRUE(upsert_space_type(db(), fresh));
    EXPECT_EQ(**find_space_type_by_id(db(), "space_type_new"), fresh);

    // The unique lower(name) index rejects a name that differs only in ASCII case.
    auto clash = space_type("space_type_clash", "TRAVEL", 95);
    // "TRAVEL" lowers to "travel", the name of a seeded type. The id is new, so the clash lies in
    // the name and not in the id that an upsert resolves, and SQLite's error ends up as the cause
    // below the context message.
    auto failed = upsert_space_type(db(), clash);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "upsert space type");
    EXPECT_TRUE(failed.error().has_cause());
    EXPECT_EQ(*find_space_type_by_id(db(), "space_type_clash"), std::nullopt);
}

TEST_F(QueriesTest, NormalizeCapturePreferences) {
    // Twelve active spaces are more than the nine pinned slots, which lets a case overfill the
    // list and still have valid ids in every position.
    for (int i = 1; i <= 12; ++i) insert_space(fmt::format("space_p{}", i), fmt::format("P{}", i));
    insert_space("space_archived", "Old", "archived");

    using Slots = std::vector<std::optional<std::string>>;
    auto absent = std::optional<std::string>();
    // Pads an expected list with empty slots up to nine, the length the function returns whatever
    // it was given. Two ids become those two followed by seven empty slots.
    auto slots = [](std::initializer_list<std::optional<std::string>> given) {
        Slots out(given);
        out.resize(9);
        return out;
    };
    Slots twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back(fmt::format("space_p{}", i));

    struct Case {
        std::string label;
        std::optional<std::string> last;
        Slots pinned;
        std::string expected_last;
        Slots expected_pinned;
    };
    // The last space and the pinned slots are repaired differently: a last space that is not
    // active becomes "space_general", while a bad pinned slot is emptied where it stands, so the
    // ones after it keep their positions. In the mixed case "space_p5" stays in the sixth slot
    // although four slots before it are empty. Ids are not trimmed, so " space_p6" counts as
    // unknown.
    const std::vector<Case> cases = {
        {"nothing set", absent, {}, "space_general", slots({})},
        {"archived last space", "space_archived", {}, "space_general", slots({})},
        {"missing last space", "space_gone", {}, "space_general", slots({})},
        {"blank last space", " \xC2\xA0", {}, "space_general", slots({})},
        {"active last space padded by blanks is looked up as is", " space_p1 ", {}, "space_general", slots({})},
        {"active last space kept", "space_p2", {}, "space_p2", slots({})},
        {"twelve pinned cut to the first nine", "space_p1", twelve, "space_p1",
         Slots(twelve.begin(), twelve.begin() + 9)},
        {"two pinned padded to nine",
         "space_p1",
         {"space_p3", "space_p4"},
         "space_p1",
         slots({"space_p3", "space_p4"})},
        {"archived, missing and blank slots emptied in place",
         "space_p1",
         {"space_p1", "space_archived", "space_gone", " ", absent, "space_p5", " space_p6"},
         "space_p1",
         slots({"space_p1", absent, absent, absent, absent, "space_p5", absent})},
        {"duplicates stay", "space_p1", {"space_p1", "space_p1"}, "space_p1", slots({"space_p1", "space_p1"})},
        {"general pinned", absent, {"space_general"}, "space_general", slots({"space_general"})},
    };
    for (const auto& c : cases) {
        // The capture mode is not subject to repair; Window differs from neither input to output,
        // and the whole-record comparison covers it too.
        CapturePreferences given{CaptureMode::Window, c.last, c.pinned};
        auto repaired = normalize_capture_preferences(db(), given);
        ASSERT_TRUE(repaired) << c.label << ": " << repaired.error().joined();
        EXPECT_EQ(*repaired, (CapturePreferences{CaptureMode::Window, c.expected_last, c.expected_pinned})) << c.label;
    }

    // With the table gone, any real lookup must fail. The id "space_p1" forces one, and its error
    // arrives with "find space" as the outermost message, without further context from this
    // function.
    exec("alter table spaces rename to spaces_gone");
    auto failed = normalize_capture_preferences(db(), CapturePreferences{CaptureMode::Area, "space_p1", {}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "find space");
    // The fall-back needs no lookup, and absent slots none either.
    EXPECT_TRUE(normalize_capture_preferences(db(), CapturePreferences{CaptureMode::Area, absent, {absent}}));
}

TEST_F(QueriesTest, ItemQueriesJoinTheCurrentSpaceAndAttachAssets) {
    insert_space("space_work", "Work");
    insert_item("item_a", "space_work");
    insert_item("item_b", "space_general");
    insert_item("item_orphan", "space_vanished");
    // The assets go in against their expected order. "asset_1a" and "asset_1b" share a creation
    // time, so only the second sort criterion, the id, can put them right.
    insert_asset("asset_2", "item_a", "2024-01-01T00:00:02+00:00");
    insert_asset("asset_1b", "item_a", "2024-01-01T00:00:01+00:00");
    insert_asset("asset_1a", "item_a", "2024-01-01T00:00:01+00:00");

    std::string ordered = std::string(ITEM_SELECT_SQL) + " order by i.sort_key asc";
    auto items = query_items(db(), ordered);
    ASSERT_TRUE(items) << items.error().joined();
    EXPECT_EQ(ids_of(*items), (std::vector<std::string>{"item_a", "item_b"}));
    EXPECT_EQ(ids_of((*items)[0].assets), (std::vector<std::string>{"asset_1a", "asset_1b", "asset_2"}));
    EXPECT_TRUE((*items)[1].assets.empty());
    EXPECT_EQ((*items)[0].space_name, "Work");

    // The row exists in `items`, yet the finder reports absence and no error, because the inner
    // join finds no space for it. The list query above leaves it out for the same reason.
    auto orphan = find_item_by_id(db(), "item_orphan");
    ASSERT_TRUE(orphan) << orphan.error().joined();
    EXPECT_EQ(*orphan, std::nullopt);

    // Renames the space after the item was stored. The item must show "Desk", since its space name
    // is read through the join at query time and not kept in the item row.
    exec("update spaces set name = 'Desk' where id = 'space_work'");
    auto found = find_item_by_id(db(), "item_a");
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->space_name, "Desk");
    EXPECT_EQ((*found)->assets.size(), 3u);

    auto with_params = query_items_with_params(db(), std::string(ITEM_SELECT_SQL) + " where i.space_id = ?1",
                                               {sql::Value(std::string("space_general"))});
    ASSERT_TRUE(with_params) << with_params.error().joined();
    EXPECT_EQ(ids_of(*with_params), std::vector<std::string>{"item_b"});
}

TEST_F(QueriesTest, ItemQueryFailuresNameTheirStep) {
    std::string by_id = std::string(ITEM_SELECT_SQL) + " where i.id = ?1";
    // Both bad values are written past the record types: the item has the status "Inbox" with a
    // capital, and the other item is sound but owns an asset with the mode "Screen". This
    // separates a failure in mapping items from one in mapping their assets.
    insert_item("item_bad", "space_general", "Inbox");
    insert_item("item_good", "space_general");
    insert_asset("asset_bad", "item_good", "t1", "Screen");

    struct Case {
        std::string label;
        Result<std::vector<ConsumableItem>> result;
        std::vector<std::string> outer;  // leading messages of the chain
    };
    std::vector<Case> cases;
    // The statement has one placeholder. Binding none and binding two both fail under "query
    // items", so a count that does not match is an error and is never filled up with nulls.
    cases.push_back({"parameter in a parameterless query", query_items(db(), by_id), {"query items"}});
    cases.push_back({"too many parameters",
                     query_items_with_params(db(), by_id, {sql::Value(std::int64_t{1}), sql::Value(sql::Null{})}),
                     {"query items"}});
    cases.push_back(
        {"syntax error", query_items(db(), std::string(ITEM_SELECT_SQL) + " wher"), {"prepare item query"}});
    cases.push_back(
        {"bad item row", query_items_with_params(db(), by_id, {sql::Value(std::string("item_bad"))}), {"map items"}});
    cases.push_back({"bad asset row",
                     query_items_with_params(db(), by_id, {sql::Value(std::string("item_good"))}),
                     {"map item assets"}});
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.label;
        const auto& chain = c.result.error().chain();
        // The chain has to be strictly longer than the expected start, which proves that a cause
        // lies beneath it and also keeps the iterator range below within bounds.
        ASSERT_GT(chain.size(), c.outer.size()) << c.label;
        EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + c.outer.size()), c.outer) << c.label;
    }
    auto bad_status = query_items_with_params(db(), by_id, {sql::Value(std::string("item_bad"))});
    // The innermost message quotes the stored text, so the offending value can be found from the
    // error alone.
    EXPECT_NE(bad_status.error().chain().back().find("unknown item status: Inbox"), std::string::npos);

    // The finder puts "find item" on top of the chain. A failing asset fails the whole lookup; the
    // item is not returned without it.
    auto found = find_item_by_id(db(), "item_good");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().chain().at(0), "find item");
    EXPECT_EQ(found.error().chain().at(1), "map item assets");
}

// The list text written from the rows is the record writer's text for the
// same query, byte for byte, and fails where the records fail, with the same
// error: over odd texts, assets at chunk edges, a list long enough to grow
// the text several times, and a select whose columns are not in place.
TEST_F(QueriesTest, ItemListTextIsTheRecordWritersText) {
    // The space name reaches the text through the join, so a quote, a backslash and multi-byte
    // characters in it test the escaping of a second field besides the body.
    insert_space("space_work", "W\"ork \\ \xe4\xbc\x9a");
    // One transaction around the thousands of writes spares a commit for each of them.
    exec("begin");
    // Seven bodies, handed out by i % 7: plain text, characters JSON must escape, control bytes,
    // sequences of two to four bytes, a long run that ends in a character to escape, an empty
    // text, and characters that only some writers escape.
    const std::vector<std::string> bodies = {"plain",
                                             "quote \" and back\\slash",
                                             "tab\tnew\nline\r\x01\x1f\x7f",
                                             "caf\xc3\xa9 \xe4\xbc\x9a\xe8\xad\xb0 \xf0\x9f\x98\x80",
                                             std::string(5000, 'x') + "\"",
                                             "",
                                             "/<>&'"};
    for (int i = 0; i < 2100; ++i) {
        const std::string id = fmt::format("item_{:04}", i);
        // The test for 3 comes first, so item 102 stays in "space_work" although 102 % 97 is 5.
        // Item 5 goes to a space that does not exist, which leaves gaps in the joined list.
        insert_item(id, i % 3 == 0 ? "space_work" : i % 97 == 5 ? "space_vanished" : "space_general");
        // insert_item pastes its values into the SQL and leaves these columns at fixed or null
        // values. Binding is needed here because one of the bodies contains a single quote.
        auto probe = db()->prepare("update items set body = ?1, starred_at = ?2, deleted_at = ?3 where id = ?4");
        ASSERT_TRUE(probe);
        // The periods 4 and 5 give every mix of the two optional times: item 0 has both, item 4
        // only a star time, item 5 only a deletion time, item 1 neither.
        ASSERT_TRUE(probe->bind_values(std::string_view(bodies[i % bodies.size()]),
                                       i % 4 == 0 ? std::optional<std::string>("t" + std::to_string(i)) : std::nullopt,
                                       i % 5 == 0 ? std::optional<std::string>("d") : std::nullopt,
                                       std::string_view(id)));
        ASSERT_TRUE(probe->run());
        // The "_b" asset is inserted before "_a", and "_a" must still come first: at multiples of
        // 500 through its earlier time "t0", elsewhere through its id at equal times.
        if (i % 250 == 0 || i == 998 || i == 999 || i == 2099) {
            insert_asset(fmt::format("asset_{:04}_b", i), id, "t1");
            insert_asset(fmt::format("asset_{:04}_a", i), id, i % 500 == 0 ? "t0" : "t1");
        }
    }
    exec("commit");

    // Gives the expected text by the long way, through item records and the list serializer. TRY
    // passes a query error out of the lambda, so the same helper also supplies the expected
    // errors.
    auto records_text = [&](const std::string& sql, const std::vector<sql::Value>& params) -> Result<std::string> {
        auto items = TRY(query_items_with_params(db(), sql, params));
        std::string out;
        serialize_item_list(items, out);
        return out;
    };
    const std::string head(ITEM_SELECT_SQL);
    struct Case {
        std::string label;
        std::string sql;
        std::vector<sql::Value> params;
    };
    // The last case reverses the columns and adds a second one named `id`. A writer that took
    // columns by their position in ITEM_SELECT_SQL would put values under the wrong keys, so both
    // paths have to resolve the names alike.
    const std::vector<Case> cases = {
        {"whole list", head + " order by i.sort_key desc", {}},
        {"one space", head + " where i.space_id = ?1 order by i.sort_key", {sql::Value(std::string("space_work"))}},
        {"none", head + " where i.id = 'nothing'", {}},
        {"one with assets", head + " where i.id = ?1", {sql::Value(std::string("item_0999"))}},
        {"columns out of place",
         "select i.starred_at, i.purge_after, i.deleted_at, i.updated_at, i.created_at, i.source, i.sort_key, "
         "s.name as space_name, i.space_id, i.queue_id, i.kind, i.status, i.body_format, i.body, i.id, 1 as id "
         "from items i join spaces s on s.id = i.space_id order by i.rowid",
         {}},
    };
    for (const auto& c : cases) {
        // The record path is asserted first: each of these cases must be one the records accept
        // before the two texts are compared.
        auto expected = records_text(c.sql, c.params);
        ASSERT_TRUE(expected) << c.label << ": " << expected.error().joined();
        auto written = query_items_json(db(), c.sql, c.params);
        ASSERT_TRUE(written) << c.label << ": " << written.error().joined();
        EXPECT_EQ(*written, *expected) << c.label;
    }

    // Every refusal of the records is the text's refusal, with the same error.
    const std::string by_id = head + " where i.id = ?1";
    auto id = [](std::string text) { return std::vector<sql::Value>{sql::Value(std::move(text))}; };
    // Rows that do not map are added only now, because the whole-list case above has to read every
    // joined item without an error.
    insert_item("item_bad", "space_general", "Inbox");
    insert_item("item_bad_asset", "space_general");
    insert_asset("asset_bad", "item_bad_asset", "t1", "Screen");
    // Three rows, each with one oddity: a body of the letter a followed by a byte that UTF-8 does
    // not allow, the unknown kind "note", and a blob as sort key. SQLite does not turn a blob into
    // text on storing it, so the mapping meets the wrong type.
    exec(
        "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, created_at, "
        "updated_at) values ('item_bad_text', cast(x'61ff' as text), 'plain', 'inbox', 'plain', 'inbox', "
        "'space_general', 'k', 's', 't', 't'), ('item_bad_kind', 'b', 'plain', 'inbox', 'note', 'inbox', "
        "'space_general', 'k', 's', 't', 't'), ('item_bad_type', 'b', 'plain', 'inbox', 'plain', 'inbox', "
        "'space_general', x'6b', 's', 't', 't')");
    exec("update items set starred_at = x'35' where id = 'item_0001'");
    // An asset that does not map, in the list's first chunk of ids: the late
    // row that does not map is still the error.
    insert_asset("asset_bad_early", "item_0003", "t1", "Window");
    const std::vector<Case> failures = {
        {"parameter missing", by_id, {}},
        {"syntax error", head + " wher", {}},
        {"bad status", by_id, id("item_bad")},
        {"bad asset", by_id, id("item_bad_asset")},
        {"bad kind", by_id, id("item_bad_kind")},
        {"blob sort key", by_id, id("item_bad_type")},
        {"blob star time", by_id, id("item_0001")},
        {"a bad row late in a long list", head + " order by i.rowid", {}},
        {"only a bad asset", head + " where i.rowid < 100 order by i.rowid", {}},
    };
    // Checking that the record path fails comes first, so a case that no longer fails is reported
    // as such and not as a difference between two errors.
    for (const auto& c : failures) {
        auto expected = records_text(c.sql, c.params);
        ASSERT_FALSE(expected) << c.label;
        auto written = query_items_json(db(), c.sql, c.params);
        ASSERT_FALSE(written) << c.label;
        EXPECT_EQ(written.error().joined(), expected.error().joined()) << c.label;
    }
    // Text that is not UTF-8 is no refusal: both read it with U+FFFD.
    auto replaced = query_items_json(db(), by_id, id("item_bad_text"));
    // Equality alone would also hold if both paths dropped the bad byte, so the body is checked
    // literally as well: the bytes 61 ff must come out as "a" and one replacement character.
    ASSERT_TRUE(replaced) << replaced.error().joined();
    EXPECT_EQ(*replaced, records_text(by_id, id("item_bad_text")).value());
    EXPECT_NE(replaced->find("\"body\":\"a\uFFFD\""), std::string::npos) << *replaced;
}

// Collects the text of every statement the connection runs against item_assets.
struct AssetStatementTrace {
    std::vector<std::string> statements;

    // Has the shape sqlite3_trace_v2 calls for; `context` is the trace object given at
    // registration, so that object must live until tracing is switched off. sqlite3_sql returns
    // the text with its placeholders and not the bound values, which is what lets the test count
    // them.
    static int on_statement(unsigned, void* context, void* stmt, void*) {
        std::string text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (text.find("from item_assets") != std::string::npos)
            static_cast<AssetStatementTrace*>(context)->statements.push_back(text);
        return 0;
    }
};

TEST_F(QueriesTest, AssetsLoadInChunksOf999) {
    exec("begin");
    std::vector<ConsumableItem> items;
    // The 2500 items exist only in memory. Loading assets needs nothing but their ids, so just the
    // six items that own assets get a row.
    for (int i = 0; i < 2500; ++i) {
        ConsumableItem item;
        item.id = fmt::format("item_{:04}", i);
        items.push_back(item);
    }
    // Assets at both edges of every chunk; the rest of the items have none.
    for (int i : {0, 998, 999, 1997, 1998, 2499}) {
        insert_item(items[i].id, "space_general");
        insert_asset(fmt::format("asset_{:04}_b", i), items[i].id, "t1");
        insert_asset(fmt::format("asset_{:04}_a", i), items[i].id, "t1");
    }
    exec("commit");

    AssetStatementTrace trace;
    // Tracing covers the one call under test and is switched off before the checks, so statements
    // run elsewhere cannot add to the count.
    sqlite3_trace_v2((*db()).raw(), SQLITE_TRACE_STMT, &AssetStatementTrace::on_statement, &trace);
    auto loaded = load_assets_for_items(db(), items);
    sqlite3_trace_v2((*db()).raw(), 0, nullptr, nullptr);
    ASSERT_TRUE(loaded) << loaded.error().joined();

    // The number of question marks in a statement is the size of its id list. 2500 items make
    // chunks of 999, 999 and 502.
    std::vector<std::size_t> placeholders;
    for (const auto& text : trace.statements) placeholders.push_back(std::count(text.begin(), text.end(), '?'));
    // The last chunk's 502 ids stand in a list with room for 512.
    EXPECT_EQ(placeholders, (std::vector<std::size_t>{999, 999, 512}));

    // Every item is checked, not only the six: an index counted from the start of a chunk instead
    // of the whole list would hang the assets of item 999 on item 0.
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::vector<std::string> expected;
        if (i == 0 || i == 998 || i == 999 || i == 1997 || i == 1998 || i == 2499)
            expected = {fmt::format("asset_{:04}_a", i), fmt::format("asset_{:04}_b", i)};
        ASSERT_EQ(ids_of(items[i].assets), expected) << items[i].id;
    }

    // A repeated identifier gets the assets at its later position only.
    std::vector<ConsumableItem> repeated(3);
    // Positions 0 and 2 carry the same id. One statement serves all three entries, with four
    // placeholders, and position 0 ends up without assets.
    repeated[0].id = repeated[2].id = "item_0998";
    repeated[1].id = "item_0999";
    trace.statements.clear();
    sqlite3_trace_v2((*db()).raw(), SQLITE_TRACE_STMT, &AssetStatementTrace::on_statement, &trace);
    ASSERT_TRUE(load_assets_for_items(db(), repeated));
    std::vector<ConsumableItem> none;
    ASSERT_TRUE(load_assets_for_items(db(), none));
    sqlite3_trace_v2((*db()).raw(), 0, nullptr, nullptr);
    EXPECT_TRUE(repeated[0].assets.empty());
    EXPECT_EQ(repeated[1].assets.size(), 2u);
    EXPECT_EQ(repeated[2].assets.size(), 2u);
    ASSERT_EQ(trace.statements.size(), 1u);  // the empty list runs no query
    // Pins the exact text, white space included, so a change to the layout of the query needs the
    // same change here.
    EXPECT_EQ(trace.statements[0],
              "select\n"
              "                id, item_id, kind, capture_mode, mime_type, filename, relative_path,\n"
              "                size_bytes, sha256, width, height, created_at\n"
              "             from item_assets\n"
              "             where item_id in (?,?,?,?)\n"
              "             order by created_at asc, id asc");
}

TEST_F(QueriesTest, ListingsKeepTheirOrder) {
    insert_space("space_zeta", "zeta");
    insert_space("space_alpha", "Alpha");
    insert_space("space_beta", "beta", "archived");
    insert_space("space_aleph", "aleph");

    auto all = load_spaces(db(), true);
    ASSERT_TRUE(all) << all.error().joined();
    // The system space leads, then normalized names: "aleph" before "Alpha", which byte order of the
    // stored names would reverse.
    EXPECT_EQ(ids_of(*all),
              (std::vector<std::string>{"space_general", "space_aleph", "space_alpha", "space_beta", "space_zeta"}));
    auto active = load_spaces(db(), false);
    ASSERT_TRUE(active);
    EXPECT_EQ(ids_of(*active), (std::vector<std::string>{"space_general", "space_aleph", "space_alpha", "space_zeta"}));

    // Gives "alpha" the sort order 70 that "Other" already has, to force the tie, while the
    // archived type at 5 sorts ahead of the seeded ones and shows that archived types are not
    // moved to the end.
    ASSERT_TRUE(upsert_space_type(db(), space_type("space_type_small", "alpha", 70)));
    auto archived = space_type("space_type_gone", "Gone", 5);
    archived.status = SpaceStatus::Archived;
    ASSERT_TRUE(upsert_space_type(db(), archived));
    auto types = load_space_types(db(), true);
    ASSERT_TRUE(types) << types.error().joined();
    auto type_ids = ids_of(*types);
    EXPECT_EQ(type_ids.front(), "space_type_gone");
    // Equal orders fall back to the stored name, byte-wise: "Other" before "alpha".
    EXPECT_EQ(std::vector<std::string>(type_ids.end() - 2, type_ids.end()),
              (std::vector<std::string>{"space_type_other", "space_type_small"}));
    auto active_types = load_space_types(db(), false);
    ASSERT_TRUE(active_types);
    // Seven seeded types and "alpha"; the archived "Gone" is left out.
    EXPECT_EQ(active_types->size(), 8u);

    // "Archived" with a capital is no known status. One such row fails the whole listing instead
    // of being skipped. Archived spaces are asked for so that no status filter can hide the row
    // before it is mapped.
    exec("update spaces set status = 'Archived' where id = 'space_zeta'");
    auto failed = load_spaces(db(), true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "map spaces");
    EXPECT_NE(failed.error().chain().back().find("unknown space status: Archived"), std::string::npos);

    exec("drop table space_types");
    EXPECT_EQ(load_space_types(db(), false).error().message(), "prepare space types query");
}

}  // namespace
}  // namespace marlinde
