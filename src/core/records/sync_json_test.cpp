/*
 * Checks the JSON forms of events, push acknowledgements, snapshots and the status against literal
 * texts, then gives the readers altered input to fix what they accept. The builders return whole
 * records that compare with ==, so one comparison covers a full round trip. Snapshot cases are
 * read from text and from a parsed value with the same expectations, event cases from text only.
 * One test reads through a JsonReader in the middle of an object, where the position left behind
 * matters as much as the result.
 */
#include "core/records/sync_json.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/json_test_support.hpp"
#include "core/testing/sample_sync_status.hpp"

namespace marlinde {
namespace {

using json::JsonErrorKind;
using testing::fails_with;
using testing::parsed;

// nlohmann::json makes a braced list an object when each element is a pair that starts with a
// string, so this payload is an object holding another. The names are given as z, a and y, b, and
// must come out sorted at both levels.
SyncEvent an_event() {
    return {"op_1",
            "item",
            "item_1",
            "item.create",
            6,
            json::JsonValueText(nlohmann::json{{"z", 1}, {"a", {{"y", true}, {"b", nullptr}}}}),
            "2024-01-02T03:04:05+00:00",
            std::nullopt};
}

std::string written(const SyncEvent& event) {
    std::string out;
    serialize_sync_event(event, out);
    return out;
}

TEST(SyncEventJsonTest, WrittenWithSortedPayloadAndNullServerSeq) {
    // Only the payload is sorted. The event's own members keep the spec order, as entityType
    // before entityId shows.
    EXPECT_EQ(written(an_event()),
              R"({"clientOpId":"op_1","entityType":"item","entityId":"item_1","opType":"item.create",)"
              R"("payloadVersion":6,"payload":{"a":{"b":null,"y":true},"z":1},)"
              R"("clientCreatedAt":"2024-01-02T03:04:05+00:00","serverSeq":null})");
    SyncEvent pulled = an_event();
    // A null payload is a value like any other: it is written as null, not left out.
    pulled.payload = json::JsonValueText(nullptr);
    pulled.server_seq = 42;
    EXPECT_TRUE(
        written(pulled).ends_with(R"("payload":null,"clientCreatedAt":"2024-01-02T03:04:05+00:00","serverSeq":42})"));

    const std::string list = "[" + written(an_event()) + "," + written(pulled) + "]";
    EXPECT_EQ(*deserialize_sync_event(list), (std::vector<SyncEvent>{an_event(), pulled}));
}

TEST(SyncEventJsonTest, ReadingRules) {
    // names lists texts expected in the error and matters only when error is set; check may be
    // null where success is enough.
    struct Case {
        const char* label;
        std::function<void(nlohmann::json&)> change;
        std::optional<JsonErrorKind> error;
        std::vector<std::string> names;
        std::function<void(const SyncEvent&)> check;
    };
    // A missing serverSeq and a null one both read as nullopt. The payload may be any kind of JSON
    // value, kept as its compact text, so the string x is held with its quotes. payloadVersion has
    // no range check: -1 and 99 both pass, so code that depends on the version must test it after
    // reading.
    const std::vector<Case> cases = {
        {"no serverSeq",
         [](auto& e) { e.erase("serverSeq"); },
         std::nullopt,
         {},
         [](const SyncEvent& e) { EXPECT_EQ(e.server_seq, std::nullopt); }},
        {"serverSeq null",
         [](auto& e) { e["serverSeq"] = nullptr; },
         std::nullopt,
         {},
         [](const SyncEvent& e) { EXPECT_EQ(e.server_seq, std::nullopt); }},
        {"serverSeq 42",
         [](auto& e) { e["serverSeq"] = 42; },
         std::nullopt,
         {},
         [](const SyncEvent& e) { EXPECT_EQ(e.server_seq, 42); }},
        {"payload null",
         [](auto& e) { e["payload"] = nullptr; },
         std::nullopt,
         {},
         [](const SyncEvent& e) { EXPECT_EQ(e.payload.text(), "null"); }},
        {"payload text",
         [](auto& e) { e["payload"] = "x"; },
         std::nullopt,
         {},
         [](const SyncEvent& e) { EXPECT_EQ(e.payload.text(), R"("x")"); }},
        {"payload number",
         [](auto& e) { e["payload"] = -1.5; },
         std::nullopt,
         {},
         [](const SyncEvent& e) { EXPECT_EQ(e.payload.text(), "-1.5"); }},
        {"payload array",
         [](auto& e) {
             // The first element is a number and not a pair led by a string, so this list becomes
             // an array, unlike the lists in an_event().
             e["payload"] = {1, "a", nullptr};
         },
         std::nullopt,
         {},
         [](const SyncEvent& e) { EXPECT_EQ(e.payload.text(), R"([1,"a",null])"); }},
        {"payloadVersion -1",
         [](auto& e) { e["payloadVersion"] = -1; },
         std::nullopt,
         {},
         [](const SyncEvent& e) { EXPECT_EQ(e.payload_version, -1); }},
        {"payloadVersion 99", [](auto& e) { e["payloadVersion"] = 99; }, std::nullopt, {}, nullptr},
        {"no payload", [](auto& e) { e.erase("payload"); }, JsonErrorKind::MissingMember, {"`payload`"}, nullptr},
        {"no opType nor payload",
         [](auto& e) {
             // With both missing, the error names opType, which comes earlier in the spec.
             e.erase("opType");
             e.erase("payload");
         },
         JsonErrorKind::MissingMember,
         {"`opType`"},
         nullptr},
        {"serverSeq text",
         [](auto& e) { e["serverSeq"] = "42"; },
         JsonErrorKind::InvalidType,
         {"string \"42\""},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The header has no function that turns an event into a generic value, so the sample is
        // written and parsed again to get an object that a case can change.
        nlohmann::json event = parsed(written(an_event()));
        c.change(event);
        // The reader takes a list of events, so even a single one is wrapped in an array.
        const std::string text = nlohmann::json::array({event}).dump();
        const auto read = deserialize_sync_event(text);
        if (c.error) {
            EXPECT_TRUE(fails_with(read, *c.error, c.names));
            continue;
        }
        ASSERT_TRUE(read) << read.error().joined();
        if (c.check) c.check(read->at(0));
    }
}

TEST(SyncEventJsonTest, ArrayFormNeedsAllEightValues) {
    // Only serverSeq is missing. An object may omit it, but the array form fills a gap only from a
    // default in the spec, and this field has none, so the list below has to spell out null.
    const std::string seven = R"([["op","item","i","item.create",6,{"k":1},"t"]])";
    EXPECT_TRUE(fails_with(deserialize_sync_event(seven), JsonErrorKind::InvalidLength,
                           {"7", "struct SyncEvent with 8 elements"}));
    auto eight = deserialize_sync_event(R"([["op","item","i","item.create",6,{"k":1},"t",null]])");
    ASSERT_TRUE(eight) << eight.error().joined();
    EXPECT_EQ(eight->at(0).server_seq, std::nullopt);
    EXPECT_EQ(eight->at(0).payload.text(), R"({"k":1})");
    EXPECT_TRUE(deserialize_sync_event("[]")->empty());
}

// A payload read from text holds the same value as a parse of it: later
// occurrences win and objects are held by name.
TEST(SyncEventJsonTest, PayloadFromTextEqualsItsParse) {
    // The name a occurs twice and the second must win, leaving {"r":false}. 18446744073709551615
    // is the largest unsigned 64-bit value, which neither a signed integer nor a double can hold
    // exactly.
    const std::string payload = R"({"z":[1,2.5,-3,18446744073709551615],"a":{"q":"\u00e9"},"a":{"r":false}})";
    // The payload is joined in as raw text, so its repeated name reaches the reader. serverSeq is
    // left out, which the object form allows.
    const std::string text = R"([{"clientOpId":"op","entityType":"item","entityId":"i","opType":"item.update",)"
                             R"("payloadVersion":6,"payload":)" +
                             payload + R"(,"clientCreatedAt":"t"}])";
    auto read = deserialize_sync_event(text);
    ASSERT_TRUE(read) << read.error().joined();
    EXPECT_EQ(*read->at(0).payload.parse(), parsed(payload));
    // The held text is not a copy of the input: a now stands before z, and only one a is left.
    EXPECT_EQ(read->at(0).payload.text(), json::to_compact_json(parsed(payload)));
}

TEST(SyncPushAckJsonTest, ReadingRules) {
    // One list mixes the object form and the array form, so the form is chosen for each element
    // and not for the list as a whole.
    EXPECT_EQ(*deserialize_sync_push_ack(R"([{"clientOpId":"op_1","serverSeq":7},["op_2",8]])"),
              (std::vector<SyncPushAck>{{"op_1", 7}, {"op_2", 8}}));
    EXPECT_TRUE(fails_with(deserialize_sync_push_ack(R"([{"clientOpId":"op_1","serverSeq":null}])"),
                           JsonErrorKind::InvalidType, {"null", "i64"}));
    EXPECT_TRUE(fails_with(deserialize_sync_push_ack(R"([{"clientOpId":"op_1"}])"), JsonErrorKind::MissingMember,
                           {"`serverSeq`"}));
    // Both members are missing from the empty object, and the first in the spec is the one named.
    EXPECT_TRUE(fails_with(deserialize_sync_push_ack(R"([{}])"), JsonErrorKind::MissingMember, {"`clientOpId`"}));
    EXPECT_TRUE(fails_with(deserialize_sync_push_ack(R"([["op_1"]])"), JsonErrorKind::InvalidLength,
                           {"1", "struct SyncPushAck with 2 elements"}));
}

// The records refer to each other by id: the asset to item_1, the item to space_general, and that
// space to space_type_other.
SyncSnapshot a_snapshot() {
    SyncSnapshot snapshot;
    snapshot.payload_version = 6;
    snapshot.created_at = "2024-01-02T03:04:05+00:00";
    snapshot.space_types = {{"space_type_other", "Other", 70, SpaceStatus::Active, true, "c", "u", std::nullopt}};
    snapshot.spaces = {
        {"space_general", "General", "space_type_other", SpaceStatus::Active, true, "c", "u", std::nullopt}};
    // Members not set here keep their defaults, and the expected upload text relies on them: kind
    // is plain, queueId and status are inbox, and the three optional times are null. A changed
    // default in the item record therefore shows up in that test.
    ConsumableItem item;
    item.id = "item_1";
    item.body = "b";
    item.body_format = "plain";
    item.space_id = "space_general";
    item.space_name = "General";
    item.sort_key = "a0";
    item.source = "cli";
    item.created_at = "c";
    item.updated_at = "u";
    // The values go by position: in the written form 10 is sizeBytes, ff is sha256, 2 is width and
    // 3 is height.
    item.assets = {{"asset_1", "item_1", "image", CaptureMode::Screen, "image/png", "s.png",
                    "assets/items/item_1/s.png", 10, "ff", 2, 3, "c"}};
    snapshot.items = {item};
    return snapshot;
}

TEST(SyncSnapshotJsonTest, UploadValueListsEveryObjectByName) {
    // Sorting goes by character code, so spaceTypes comes before spaces: an upper-case T is lower
    // than a lower-case s.
    const std::string text = json::to_compact_json(sync_snapshot_to_json_value(a_snapshot()));
    EXPECT_EQ(
        text,
        R"({"createdAt":"2024-01-02T03:04:05+00:00","items":[{"assets":[{"captureMode":"screen","createdAt":"c",)"
        R"("filename":"s.png","height":3,"id":"asset_1","itemId":"item_1","kind":"image","mimeType":"image/png",)"
        R"("relativePath":"assets/items/item_1/s.png","sha256":"ff","sizeBytes":10,"width":2}],"body":"b",)"
        R"("bodyFormat":"plain","createdAt":"c","deletedAt":null,"id":"item_1","kind":"plain","purgeAfter":null,)"
        R"("queueId":"inbox","sortKey":"a0","source":"cli","spaceId":"space_general","spaceName":"General",)"
        R"("starredAt":null,"status":"inbox","updatedAt":"u"}],"payloadVersion":6,"spaceTypes":[{"archivedAt":null,)"
        R"("createdAt":"c","id":"space_type_other","isSystem":true,"name":"Other","sortOrder":70,"status":"active",)"
        R"("updatedAt":"u"}],"spaces":[{"archivedAt":null,"createdAt":"c","id":"space_general","isSystem":true,)"
        R"("name":"General","spaceTypeId":"space_type_other","status":"active","updatedAt":"u"}]})");
    // createdAt comes first in this text but second in the spec, and the record still reads back
    // equal, so reading an object does not depend on member order.
    EXPECT_EQ(*deserialize_sync_snapshot(text), a_snapshot());
    EXPECT_EQ(*deserialize_sync_snapshot_value(parsed(text)), a_snapshot());
}

TEST(SyncSnapshotJsonTest, ReadingRules) {
    // There is no check function, because each successful case must give the same outcome: a
    // snapshot whose list of space types is empty.
    struct Case {
        const char* label;
        std::string text;
        std::optional<JsonErrorKind> error;
        std::vector<std::string> names;
    };
    // For [6,"c"] the error says 3, not 2: spaceTypes, the third field, is filled from its
    // default, and spaces is the first that cannot be filled, with three fields before it. The
    // default does not cover an explicit null, so spaceTypes null fails. A fault inside a list
    // ends the whole read, and the error names the member of the inner record, here `name` of a
    // space.
    const std::vector<Case> cases = {
        {"no spaceTypes", R"({"payloadVersion":6,"createdAt":"c","spaces":[],"items":[]})", std::nullopt, {}},
        {"empty lists",
         R"({"payloadVersion":6,"createdAt":"c","spaceTypes":[],"spaces":[],"items":[]})",
         std::nullopt,
         {}},
        {"no spaces", R"({"payloadVersion":6,"createdAt":"c","items":[]})", JsonErrorKind::MissingMember, {"`spaces`"}},
        {"no items", R"({"payloadVersion":6,"createdAt":"c","spaces":[]})", JsonErrorKind::MissingMember, {"`items`"}},
        {"no payloadVersion",
         R"({"createdAt":"c","spaces":[],"items":[]})",
         JsonErrorKind::MissingMember,
         {"`payloadVersion`"}},
        {"array ends after createdAt",
         R"([6,"c"])",
         JsonErrorKind::InvalidLength,
         {"3", "struct SyncSnapshot with 5 elements"}},
        {"full array", R"([6,"c",[],[],[]])", std::nullopt, {}},
        {"bad space inside",
         R"({"payloadVersion":6,"createdAt":"c","spaces":[{"id":"s"}],"items":[]})",
         JsonErrorKind::MissingMember,
         {"`name`"}},
        {"spaceTypes null",
         R"({"payloadVersion":6,"createdAt":"c","spaceTypes":null,"spaces":[],"items":[]})",
         JsonErrorKind::InvalidType,
         {"null"}},
        {"not a record", R"("snapshot")", JsonErrorKind::InvalidType, {"struct SyncSnapshot"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto from_text = deserialize_sync_snapshot(c.text);
        const auto from_value = deserialize_sync_snapshot_value(parsed(c.text));
        for (const auto* read : {&from_text, &from_value}) {
            if (c.error) {
                EXPECT_TRUE(fails_with(*read, *c.error, c.names));
                continue;
            }
            ASSERT_TRUE(*read) << read->error().joined();
            // A successful read could still hold nullopt, so the snapshot itself is tested before
            // its lists are used.
            ASSERT_TRUE(read->value().has_value());
            EXPECT_TRUE((*read)->value().space_types.empty());
        }
    }
}

TEST(SyncSnapshotJsonTest, NullIsNoSnapshotAtTheReadersPosition) {
    json::JsonTextReader reader(R"({"latestSnapshot":null,"vaultId":"v"})");
    // The order of calls matters: next_value() enters the object, next_member() moves to the value
    // of latestSnapshot, and the snapshot reader then takes exactly that value.
    ASSERT_TRUE(reader.next_value());
    ASSERT_EQ(**reader.next_member(), "latestSnapshot");
    auto read = deserialize_sync_snapshot(reader);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, std::nullopt);
    // Had the null been left unread, or more than the null been taken, the next member would not
    // be vaultId.
    EXPECT_EQ(**reader.next_member(), "vaultId");
    // nullptr converts to a JSON null, so the generic value form gives the same answer as the
    // reader.
    EXPECT_EQ(*deserialize_sync_snapshot_value(nullptr), std::nullopt);
}

TEST(SyncStatusJsonTest, StatusPayloadReadsTheJsonFormBack) {
    // Only state and message are set, so the other members go through the round trip with their
    // defaults, the absent texts as null.
    SyncStatus signed_out;
    signed_out.state = "signed_out";
    signed_out.message = "Sign in to sync";
    for (const auto& status : {testing::sample_sync_status(), signed_out}) {
        auto read = deserialize_sync_status(sync_status_json(status));
        ASSERT_TRUE(read) << read.error().joined();
        EXPECT_EQ(*read, status);
    }
    std::string json = sync_status_json(testing::sample_sync_status());
    // Cutting off the closing brace makes room for one more member. An unknown name is skipped,
    // but a second state makes the read fail; the later value does not win as it does inside an
    // event's payload.
    EXPECT_TRUE(deserialize_sync_status(json.substr(0, json.size() - 1) + ",\"extra\":1}"));
    EXPECT_FALSE(deserialize_sync_status(json.substr(0, json.size() - 1) + ",\"state\":\"x\"}"));
    // Absent optional texts would be fine, but the remaining members have no default to fall back
    // on.
    EXPECT_FALSE(deserialize_sync_status("{\"enabled\":true}"));
    EXPECT_FALSE(deserialize_sync_status("null"));
}

}  // namespace
}  // namespace marlinde
