/*
 * Runs the row mappers on rows made by an in-memory SQLite database, with no application tables
 * needed. A column list gives a well-formed row as SQL literals, select_of turns it into a select
 * statement with chosen columns changed, and map_one runs that statement and hands its first row
 * to a mapper. expect_outcome then compares the result with a short expectation text. The cases
 * pin down which column is reported when several are bad, so the order of reads inside the mappers
 * is part of what is tested.
 */
#include "core/row_mapping.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marlinde {
namespace {

using Columns = std::vector<std::pair<std::string, std::string>>;  // result name, SQL literal

// "select <literal> as <name>, ..." with some literals replaced or columns dropped.
std::string select_of(Columns columns, const std::map<std::string, std::string>& overrides = {},
                      bool reversed = false) {
    // The list is taken by value, so reversing it leaves the shared constant as it was. A reversed
    // row no longer has its columns at their usual places and shows that lookup goes by name.
    if (reversed) std::reverse(columns.begin(), columns.end());
    std::string sql = "select ";
    // The comma depends on whether a column has been written, not on its index, so dropping the
    // first column still gives valid SQL.
    bool first = true;
    for (auto& [name, literal] : columns) {
        auto found = overrides.find(name);
        // A dropped column is absent from the result and the later ones move up by one place,
        // which is different from a column that is present and null.
        if (found != overrides.end() && found->second == "<drop>") continue;
        if (!first) sql += ", ";
        first = false;
        // Literals go into the SQL unquoted, so an override chooses the storage class too: 7 is an
        // integer, '7' is text, null is a null and x'7b7d' is a blob.
        sql += (found != overrides.end() ? found->second : literal) + " as " + name;
    }
    return sql;
}

class RowMappingTest : public ::testing::Test {
protected:
    // Each test gets a new database of its own, so the table one test creates is not seen by
    // another.
    void SetUp() override {
        auto opened = sql::Db::open(":memory:");
        ASSERT_TRUE(opened) << opened.error().joined();
        db_ = std::move(*opened);
    }

    // The return type is the mapper's own Result, so failures to prepare or step travel as the
    // same type as a mapping failure. The "prepare: " prefix tells a mistake in the test's SQL
    // from an error of the mapper.
    template <class Mapper>
    auto map_one(const std::string& sql, Mapper mapper) -> decltype(mapper(std::declval<const sql::Row&>())) {
        auto stmt = db_.prepare(sql);
        if (!stmt) return Error("prepare: " + stmt.error().joined());
        auto stepped = stmt->step();
        // The step result is tested before it is dereferenced; a statement that yields no row ends
        // here as well.
        if (!stepped || !*stepped) return Error("no row");
        // The mapper runs while the statement is still alive. The records it returns own their
        // strings, so they outlast the statement, which is destroyed on return.
        return mapper(stmt->row());
    }

    sql::Db db_;
};

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Failure expectations: empty means the row maps; "=...": the innermost message
// ends with the text; anything else: the innermost message mentions it.
template <class T>
void expect_outcome(const Result<T>& result, const std::string& expected, const std::string& label) {
    // This must return before expected.front() is reached below, because front() on an empty
    // string is undefined.
    if (expected.empty()) {
        EXPECT_TRUE(result) << label << ": " << result.error().joined();
        return;
    }
    // A fatal assertion leaves the function, so error() is not asked of a result that holds a
    // value.
    ASSERT_FALSE(result) << label << " mapped but should fail";
    // The last entry of the chain is the root cause; the test looks there so that context added
    // around it does not matter.
    const std::string& inner = result.error().chain().back();
    if (expected.front() == '=')
        EXPECT_TRUE(ends_with(inner, expected.substr(1))) << label << ": " << inner;
    else
        EXPECT_NE(inner.find(expected), std::string::npos) << label << ": " << inner;
}

TEST(ItemSelectSqlTest, MatchesTheSharedHeadByteForByte) {
    // Each pair is an indent and the text that follows it, so a changed blank shows up as a
    // changed number.
    const std::vector<std::pair<int, std::string>> lines = {
        {4, "select"},         {8, "i.id,"},         {8, "i.body,"},
        {8, "i.body_format,"}, {8, "i.status,"},     {8, "i.kind,"},
        {8, "i.queue_id,"},    {8, "i.space_id,"},   {8, "s.name as space_name,"},
        {8, "i.sort_key,"},    {8, "i.source,"},     {8, "i.created_at,"},
        {8, "i.updated_at,"},  {8, "i.deleted_at,"}, {8, "i.purge_after,"},
        {8, "i.starred_at"},   {4, "from items i"},  {4, "join spaces s on s.id = i.space_id"}};
    // The head starts with a line feed and ends with one, which lets a caller append a clause such
    // as "where" without running into the join line.
    std::string expected = "\n";
    for (const auto& [indent, text] : lines) expected += std::string(indent, ' ') + text + "\n";
    EXPECT_EQ(ITEM_SELECT_SQL, expected);
    EXPECT_EQ(ITEM_SELECT_SQL.size(), 373u);
}

// The columns stand in the order of kItemSelectColumns, so an unchanged row can be read by
// position. Keep that order when adding a column, or these cases will all go through lookup by
// name.
const Columns kItemRow = {{"id", "'item_1'"},
                          {"body", "'hello'"},
                          {"body_format", "'plain'"},
                          {"status", "'inbox'"},
                          {"kind", "'plain'"},
                          {"queue_id", "'inbox'"},
                          {"space_id", "'space_general'"},
                          {"space_name", "'General'"},
                          {"sort_key", "'a0'"},
                          {"source", "'desktop'"},
                          {"created_at", "'2024-01-01T00:00:00+00:00'"},
                          {"updated_at", "'2024-01-02T00:00:00+00:00'"},
                          {"deleted_at", "null"},
                          {"purge_after", "null"},
                          {"starred_at", "null"}};

TEST_F(RowMappingTest, ItemRows) {
    struct Case {
        std::string label;
        std::map<std::string, std::string> overrides;
        std::string expected;
    };
    // A row that the fast reader turns down is read again by the general one, which supplies the
    // messages expected here. That one fetches the status, kind and queue texts first but decodes
    // them after the body format. With status 'Inbox' and a null body, the body is therefore
    // reported; with kind 'x' and a null space name, the kind is. Dropping space_name also moves
    // the columns behind it, so that row is looked up by name.
    const std::vector<Case> cases = {
        {"plain row", {}, ""},
        {"free-text body format and source", {{"body_format", "'markdown'"}, {"source", "'cli'"}}, ""},
        {"deleted question", {{"status", "'deleted'"}, {"kind", "'question'"}, {"queue_id", "'questions'"}}, ""},
        {"status with capital", {{"status", "'Inbox'"}}, "=unknown item status: Inbox"},
        {"kind unknown", {{"kind", "'note'"}}, "=unknown item kind: note"},
        {"queue with trailing blank", {{"queue_id", "'inbox '"}}, "=unknown queue id: inbox "},
        {"status text read before body", {{"status", "'Inbox'"}, {"body", "null"}}, "body"},
        {"bad kind checked before space name", {{"kind", "'x'"}, {"space_name", "null"}}, "=unknown item kind: x"},
        {"null required text", {{"sort_key", "null"}}, "sort_key"},
        {"integer where text is required", {{"source", "7"}}, "source"},
        {"optional text of another class", {{"starred_at", "1"}}, "starred_at"},
        {"missing column", {{"space_name", "<drop>"}}, "space_name"},
    };
    for (const auto& c : cases)
        expect_outcome(map_one(select_of(kItemRow, c.overrides), map_item_row), c.expected, c.label);

    // Body format is free text and passes through unchanged, while 't9' shows that a timestamp
    // column is not parsed as a date.
    auto item = map_one(select_of(kItemRow, {{"body_format", "'markdown'"}, {"starred_at", "'t9'"}}), map_item_row);
    ASSERT_TRUE(item) << item.error().joined();
    EXPECT_EQ(item->body_format, "markdown");
    EXPECT_EQ(item->space_name, "General");
    EXPECT_EQ(item->deleted_at, std::nullopt);
    EXPECT_EQ(item->purge_after, std::nullopt);
    EXPECT_EQ(item->starred_at, "t9");
    EXPECT_TRUE(item->assets.empty());

    // Text another tool wrote that is not UTF-8 reads with U+FFFD for each
    // ill-formed part (a stray byte, a sequence cut short), never failing.
    auto odd = map_one(
        select_of(kItemRow, {{"body", "cast(x'68ff6ce282' as text)"}, {"starred_at", "cast(x'74c0af' as text)"}}),
        map_item_row);
    ASSERT_TRUE(odd) << odd.error().joined();
    // The bytes are h, FF, l, E2 82. FF can start no character and gives one replacement; E2 82 is
    // the beginning of a three-byte character and gives one for both bytes together.
    EXPECT_EQ(odd->body, "h\uFFFDl\uFFFD");
    // C0 is never valid in UTF-8 and AF is a continuation byte without a lead, so here two bytes
    // give two replacements.
    EXPECT_EQ(odd->starred_at, "t\uFFFD\uFFFD");
}

// These are the twelve columns the asset mapper looks up by name, so unlike the item row their
// order has no effect on how they are read.
const Columns kAssetRow = {{"id", "'asset_1'"},
                           {"item_id", "'item_1'"},
                           {"kind", "'image'"},
                           {"capture_mode", "'area'"},
                           {"mime_type", "'image/png'"},
                           {"filename", "'a.png'"},
                           {"relative_path", "'assets/items/item_1/a.png'"},
                           {"size_bytes", "12"},
                           {"sha256", "'ab'"},
                           {"width", "640"},
                           {"height", "480"},
                           {"created_at", "'t1'"}};

TEST_F(RowMappingTest, AssetRows) {
    struct Case {
        std::string label;
        std::map<std::string, std::string> overrides;
        std::string expected;
    };
    // The kind is kept as plain text, so 'sticker' maps, but the capture mode is decoded and its
    // case matters. Integers are read strictly by storage class: '12' as text and 480.0 as a real
    // both fail although SQLite could convert them.
    const std::vector<Case> cases = {
        {"image", {}, ""},
        {"other kind text kept", {{"kind", "'sticker'"}}, ""},
        {"capture mode with capital", {{"capture_mode", "'Screen'"}}, "=unknown capture mode: Screen"},
        {"null width", {{"width", "null"}}, "width"},
        {"size as text is not converted", {{"size_bytes", "'12'"}}, "size_bytes"},
        {"height as real", {{"height", "480.0"}}, "height"},
    };
    for (const auto& c : cases)
        expect_outcome(map_one(select_of(kAssetRow, c.overrides), map_item_asset_row), c.expected, c.label);

    auto asset =
        map_one(select_of(kAssetRow, {{"kind", "'sticker'"}, {"capture_mode", "'paste'"}}), map_item_asset_row);
    ASSERT_TRUE(asset) << asset.error().joined();
    EXPECT_EQ(asset->kind, "sticker");
    EXPECT_EQ(asset->capture_mode, CaptureMode::Paste);
    EXPECT_EQ(asset->size_bytes, 12);
    EXPECT_EQ(asset->width, 640);
}

// normalized_name is in the row because the mapper is meant for "select *" rows, though Space
// receives nothing from it.
const Columns kSpaceRow = {{"id", "'space_a'"},
                           {"name", "'Alpha'"},
                           {"normalized_name", "'alpha'"},
                           {"space_type_id", "'space_type_other'"},
                           {"status", "'active'"},
                           {"is_system", "0"},
                           {"created_at", "'t1'"},
                           {"updated_at", "'t2'"},
                           {"archived_at", "null"}};

TEST_F(RowMappingTest, SpaceRows) {
    struct Case {
        std::string label;
        std::map<std::string, std::string> overrides;
        std::string expected;
    };
    // The mapper fetches the status text first but decodes it after id, name and space type. A
    // null name is therefore reported ahead of the unknown status 'x'. Dropping normalized_name
    // changes nothing, since it is not looked up.
    const std::vector<Case> cases = {
        {"active", {}, ""},
        {"archived", {{"status", "'archived'"}, {"archived_at", "'t3'"}}, ""},
        {"status with trailing blank", {{"status", "'archived '"}}, "=unknown space status: archived "},
        {"null flag", {{"is_system", "null"}}, "is_system"},
        {"text flag", {{"is_system", "'1'"}}, "is_system"},
        {"bad status loses to an earlier null text", {{"status", "'x'"}, {"name", "null"}}, "name"},
        {"normalized name is not read", {{"normalized_name", "<drop>"}}, ""},
        {"missing space type column", {{"space_type_id", "<drop>"}}, "space_type_id"},
    };
    for (const auto& c : cases)
        expect_outcome(map_one(select_of(kSpaceRow, c.overrides), map_space_row), c.expected, c.label);

    // A flag of 2 shows that a nonzero integer counts as true, not just 1. The same row is mapped
    // in both column orders and the two records must be equal.
    auto in_order = map_one(select_of(kSpaceRow, {{"is_system", "2"}}), map_space_row);
    auto reversed = map_one(select_of(kSpaceRow, {{"is_system", "2"}}, true), map_space_row);
    ASSERT_TRUE(in_order) << in_order.error().joined();
    ASSERT_TRUE(reversed) << reversed.error().joined();
    EXPECT_TRUE(in_order->is_system);
    EXPECT_EQ(*in_order, *reversed);
    EXPECT_EQ(in_order->space_type_id, "space_type_other");

    // Names match without regard to ASCII case; the first column of a name wins.
    auto upper = map_one(
        "select 'space_b' as ID, 'B' as Name, 'space_type_other' as SPACE_TYPE_ID, "
        "'archived' as Status, 'active' as status, 0 as is_system, 't1' as created_at, "
        "'t2' as updated_at, 't3' as archived_at",
        map_space_row);
    ASSERT_TRUE(upper) << upper.error().joined();
    EXPECT_EQ(upper->id, "space_b");
    // Both Status and status match the lookup; the first holds 'archived' and the second 'active',
    // so Archived proves which one was taken.
    EXPECT_EQ(upper->status, SpaceStatus::Archived);
}

const Columns kSpaceTypeRow = {{"id", "'space_type_x'"}, {"name", "'X'"},        {"sort_order", "80"},
                               {"status", "'active'"},   {"is_system", "0"},     {"created_at", "'t1'"},
                               {"updated_at", "'t2'"},   {"archived_at", "null"}};

TEST_F(RowMappingTest, SpaceTypeRows) {
    struct Case {
        std::string label;
        std::map<std::string, std::string> overrides;
        std::string expected;
    };
    // Space types share the status decoder with spaces, hence the message about a space status. A
    // sort order of 10.5 is refused and not rounded.
    const std::vector<Case> cases = {
        {"active", {}, ""},
        {"flag 2", {{"is_system", "2"}}, ""},
        {"status in capitals", {{"status", "'ACTIVE'"}}, "=unknown space status: ACTIVE"},
        {"sort order as real", {{"sort_order", "10.5"}}, "sort_order"},
        {"null sort order", {{"sort_order", "null"}}, "sort_order"},
        {"null flag", {{"is_system", "null"}}, "is_system"},
    };
    for (const auto& c : cases)
        expect_outcome(map_one(select_of(kSpaceTypeRow, c.overrides), map_space_type_row), c.expected, c.label);

    // Read in reverse order, sort_order and is_system must still land in their own fields, which a
    // mapper working by position would mix up.
    auto type = map_one(select_of(kSpaceTypeRow, {{"is_system", "2"}}, true), map_space_type_row);
    ASSERT_TRUE(type) << type.error().joined();
    EXPECT_EQ(type->sort_order, 80);
    EXPECT_TRUE(type->is_system);
}

// The first seven columns stand in the order the pending listing selects, so a row without
// overrides can take the fast path. The extra server_seq comes last, where it does not disturb
// those places, and carries 42 so that a mapper which copied it would be noticed.
const Columns kPendingOpRow = {{"client_op_id", "'op_1'"}, {"entity_type", "'item'"},
                               {"entity_id", "'item_1'"},  {"op_type", "'item.create'"},
                               {"payload_version", "6"},   {"payload", "'{\"b\":1,\"a\":2}'"},
                               {"created_at", "'t1'"},     {"server_seq", "42"}};

TEST_F(RowMappingTest, PendingOpRows) {
    struct Case {
        std::string label;
        std::string payload_literal;
        std::optional<nlohmann::json> expected;  // absent: the row fails as a conversion
    };
    // The payload must be exactly one JSON value with nothing but whitespace around it. An array
    // or a bare string is as good as an object, whereas '1 2' fails on its second value and empty
    // text fails for having none.
    const std::vector<Case> cases = {
        {"object", "'{\"b\":1,\"a\":2}'", nlohmann::json{{"a", 2}, {"b", 1}}},
        {"array of two numbers", "'[1, 2]'", nlohmann::json::array({1, 2})},
        {"whitespace around", "' \n\"text\"\t'", nlohmann::json("text")},
        {"lone opening brace", "'{'", std::nullopt},
        {"trailing content", "'{} x'", std::nullopt},
        {"two values", "'1 2'", std::nullopt},
        {"empty text", "''", std::nullopt},
    };
    for (const auto& c : cases) {
        auto event = map_one(select_of(kPendingOpRow, {{"payload", c.payload_literal}}), map_pending_op_row);
        if (c.expected) {
            ASSERT_TRUE(event) << c.label << ": " << event.error().joined();
            // Parsed values are compared and not texts, so the order of the keys a and b makes no
            // difference.
            EXPECT_EQ(*event->payload.parse(), *c.expected) << c.label;
        } else {
            ASSERT_FALSE(event) << c.label;
            // The parser's own message must survive as the innermost error, even though the row
            // fails as a column conversion.
            EXPECT_NE(event.error().chain().back().find("parse_error"), std::string::npos)
                << c.label << ": " << event.error().joined();
        }
    }

    auto event = map_one(select_of(kPendingOpRow), map_pending_op_row);
    ASSERT_TRUE(event) << event.error().joined();
    EXPECT_EQ(event->client_op_id, "op_1");
    EXPECT_EQ(event->op_type, "item.create");
    EXPECT_EQ(event->payload_version, 6);
    EXPECT_EQ(event->client_created_at, "t1");
    // The row holds 42, yet the field stays empty because the reader resets it and never looks the
    // column up.
    EXPECT_EQ(event->server_seq, std::nullopt);

    expect_outcome(map_one(select_of(kPendingOpRow, {{"client_op_id", "null"}}), map_pending_op_row), "client_op_id",
                   "null client op id");
    expect_outcome(map_one(select_of(kPendingOpRow, {{"payload_version", "'6'"}}), map_pending_op_row),
                   "payload_version", "payload version as text");
    // The payload's text rule comes first, also where the parser would stop
    // reading at a NUL byte before an ill-formed one; a parse failure comes
    // after the other columns.
    expect_outcome(map_one(select_of(kPendingOpRow, {{"payload", "cast(x'7b7d00ff' as text)"}}), map_pending_op_row),
                   "utf-8", "ill-formed byte after a NUL");
    // The bytes are a complete JSON string "z" followed by FF. The text rule is applied to the
    // whole column before the parse error is reported, so the message is about UTF-8 and not about
    // trailing content.
    expect_outcome(map_one(select_of(kPendingOpRow, {{"payload", "cast(x'227a22ff' as text)"}}), map_pending_op_row),
                   "utf-8", "ill-formed byte after the value");
    // The blob holds the two bytes of "{}", which would parse; the storage class alone makes it
    // fail.
    expect_outcome(map_one(select_of(kPendingOpRow, {{"payload", "x'7b7d'"}}), map_pending_op_row), "Blob",
                   "payload stored as a blob");
    // The lone brace is noticed early, but its error is held back until the other columns up to
    // the version have been read, so the null op_type is named.
    expect_outcome(map_one(select_of(kPendingOpRow, {{"payload", "'{'"}, {"op_type", "null"}}), map_pending_op_row),
                   "op_type", "bad payload and a null column");
    // The bytes are [1], a NUL and an x. The fast path declines a payload with a NUL, and the
    // general path accepts it because the text is well-formed UTF-8 and the parser stops at the
    // NUL. The trailing x therefore does no harm, unlike the one in the '{} x' case.
    auto with_nul = map_one(select_of(kPendingOpRow, {{"payload", "cast(x'5b315d0078' as text)"}}), map_pending_op_row);
    ASSERT_TRUE(with_nul) << with_nul.error().joined();
    EXPECT_EQ(*with_nul->payload.parse(), nlohmann::json::array({1}));
}

TEST_F(RowMappingTest, PositionalAndPragmaRows) {
    // The columns are called k and v here, and the payload column below "anything", because these
    // two mappers read by position and ignore names.
    auto pair = map_one("select 'cursor' as k, '17' as v", map_sync_state_row);
    ASSERT_TRUE(pair) << pair.error().joined();
    EXPECT_EQ(pair->first, "cursor");
    EXPECT_EQ(pair->second, "17");
    // A null value fails the row and is not turned into an empty string.
    expect_outcome(map_one("select 'cursor', null", map_sync_state_row), "Null", "null sync-state value");

    auto payload = map_one("select '{\"path\":1}' as anything", map_pending_asset_payload_row);
    ASSERT_TRUE(payload) << payload.error().joined();
    EXPECT_EQ(*payload, "{\"path\":1}");

    ASSERT_TRUE(db_.exec("create table t (alpha text, beta integer)"));
    auto stmt = db_.prepare("pragma table_info(t)");
    ASSERT_TRUE(stmt);
    std::vector<std::string> names;
    while (*stmt->step()) names.push_back(*map_table_info_name(stmt->row()));
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
}

}  // namespace
}  // namespace marlinde
