/*
 * Pins down the JSON form of items: the exact bytes written, what the readers accept, and which
 * error each kind of bad input gives. Most tests start from one valid item, change one thing, and
 * send the result through both the text reader and the parsed-value reader. The two are expected
 * to agree except on repeated members and on arrays that are too long, where the parsed value no
 * longer holds, or already shows, what the text reader meets on its way.
 */
#include "core/records/item_json.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/json_test_support.hpp"

namespace marlinde {
namespace {

using json::JsonErrorKind;
using testing::fails_with;
using testing::parsed;

// Status, kind and queue are left at the defaults of ConsumableItem, which the expected text shows
// as "inbox", "plain" and "inbox". The body holds a newline, quotes and a two-byte UTF-8 letter so
// that escaping is exercised.
ConsumableItem live_item() {
    ConsumableItem item;
    item.id = "item_1";
    item.body = "Buy milk\n\"soon\" \xc3\xa9";
    item.body_format = "plain";
    item.space_id = "space_general";
    item.space_name = "General";
    item.sort_key = "a0";
    item.source = "desktop_hotkey";
    item.created_at = "2024-01-02T03:04:05+00:00";
    item.updated_at = "2024-01-02T03:04:06.123+00:00";
    return item;
}

// Its item id matches live_item(), and its values are positional, so they must follow the member
// order of ItemAsset.
ItemAsset an_asset() {
    return {
        "asset_1", "item_1", "file", CaptureMode::File,          "text/plain", "a.txt", "assets/items/item_1/a.txt", 3,
        "ff",      0,        0,      "2024-01-02T03:04:05+00:00"};
}

std::string written(const ConsumableItem& item) {
    std::string out;
    serialize_consumable_item(item, out);
    return out;
}

TEST(ItemJsonTest, LiveItemIsWrittenWithEveryMember) {
    // The letter's two bytes sit in an ordinary literal because a raw string would keep \xc3 as
    // four characters. They are expected unescaped, while the newline and the quotes come out as
    // \n and \". Unset times are written as null and not left out.
    EXPECT_EQ(written(live_item()),
              R"({"id":"item_1","body":"Buy milk\n\"soon\" )"
              "\xc3\xa9"
              R"(","bodyFormat":"plain","status":"inbox","kind":"plain","queueId":"inbox",)"
              R"("spaceId":"space_general","spaceName":"General","sortKey":"a0","source":"desktop_hotkey",)"
              R"("createdAt":"2024-01-02T03:04:05+00:00","updatedAt":"2024-01-02T03:04:06.123+00:00",)"
              R"("deletedAt":null,"purgeAfter":null,"starredAt":null,"assets":[]})");
}

TEST(ItemJsonTest, DeletedQuestionWithAssetIsWrittenWithItsTimes) {
    ConsumableItem item = live_item();
    item.status = ItemStatus::Deleted;
    item.kind = ItemKind::Question;
    item.queue_id = QueueId::Questions;
    item.deleted_at = "2024-02-01T00:00:00+00:00";
    item.purge_after = "2024-03-02T00:00:00+00:00";
    item.starred_at = "2024-01-05T00:00:00+00:00";
    item.assets = {an_asset()};
    const std::string text = written(item);
    // Three enumeration members in a row, so the singular "question" of the kind is seen next to
    // the plural "questions" of the queue.
    EXPECT_NE(text.find(R"("status":"deleted","kind":"question","queueId":"questions")"), std::string::npos);
    EXPECT_TRUE(text.ends_with(R"("deletedAt":"2024-02-01T00:00:00+00:00","purgeAfter":"2024-03-02T00:00:00+00:00",)"
                               R"("starredAt":"2024-01-05T00:00:00+00:00","assets":[{"id":"asset_1","itemId":"item_1",)"
                               R"("kind":"file","captureMode":"file","mimeType":"text/plain","filename":"a.txt",)"
                               R"("relativePath":"assets/items/item_1/a.txt","sizeBytes":3,"sha256":"ff","width":0,)"
                               R"("height":0,"createdAt":"2024-01-02T03:04:05+00:00"}]})"))
        << text;

    std::string list;
    serialize_item_list({item, live_item()}, list);
    // The list form is the single items joined by bare commas, so each item must be written the
    // same way alone and inside a list.
    EXPECT_EQ(list, "[" + text + "," + written(live_item()) + "]");
    EXPECT_EQ(*deserialize_consumable_item(list), (std::vector<ConsumableItem>{item, live_item()}));
    EXPECT_EQ(*deserialize_consumable_item_value(parsed(list)), (std::vector<ConsumableItem>{item, live_item()}));
    // Compares parsed objects, so this holds although the generic form sorts its names and the
    // compact writer keeps field order.
    EXPECT_EQ(consumable_item_to_json_value(item), parsed(text));
}

TEST(ItemJsonTest, EmptyListsBothWays) {
    std::string out;
    serialize_item_list({}, out);
    EXPECT_EQ(out, "[]");
    EXPECT_TRUE(deserialize_consumable_item(" [ ] ")->empty());
    EXPECT_TRUE(deserialize_consumable_item_value(nlohmann::json::array())->empty());
    // A valid item that is not inside an array is still refused: the readers take lists.
    EXPECT_TRUE(fails_with(deserialize_consumable_item(written(live_item())), JsonErrorKind::InvalidType, {"object"}));
}

TEST(ItemJsonTest, ReadingRules) {
    // One change to a valid item and its expected outcome. With `error` unset the read must
    // succeed and `check` looks at the item; otherwise the error must be of that kind and `names`
    // holds the texts to look for in it.
    struct Case {
        const char* label;
        std::function<void(nlohmann::json&)> change;
        std::optional<JsonErrorKind> error;
        std::vector<std::string> names;
        std::function<void(const ConsumableItem&)> check;
    };
    // Shared by the cases with absent members and with null times, since both must give the same
    // item.
    auto unchanged_times = [](const ConsumableItem& item) {
        EXPECT_EQ(item.deleted_at, std::nullopt);
        EXPECT_EQ(item.purge_after, std::nullopt);
        EXPECT_EQ(item.starred_at, std::nullopt);
        EXPECT_TRUE(item.assets.empty());
    };
    // Absent and null are told apart by member: a time may be either, "assets" may be absent but
    // not null, and "id" may be neither. The body format is free text, unlike status, kind and
    // queue, and no case ties deletedAt to the status.
    const std::vector<Case> cases = {
        {"no optional members",
         [](auto& i) {
             for (auto m : {"deletedAt", "purgeAfter", "starredAt", "assets"}) i.erase(m);
         },
         std::nullopt,
         {},
         unchanged_times},
        {"null times",
         [](auto& i) { i["deletedAt"] = i["purgeAfter"] = i["starredAt"] = nullptr; },
         std::nullopt,
         {},
         unchanged_times},
        {"assets null", [](auto& i) { i["assets"] = nullptr; }, JsonErrorKind::InvalidType, {"null"}, nullptr},
        {"markdown",
         [](auto& i) { i["bodyFormat"] = "markdown"; },
         std::nullopt,
         {},
         [](const ConsumableItem& item) { EXPECT_EQ(item.body_format, "markdown"); }},
        {"any body format",
         [](auto& i) { i["bodyFormat"] = "rich/📝"; },
         std::nullopt,
         {},
         [](const ConsumableItem& item) { EXPECT_NE(written(item).find("\"rich/📝\""), std::string::npos); }},
        {"deleted inbox item",
         [](auto& i) { i["deletedAt"] = "t"; },
         std::nullopt,
         {},
         [](const ConsumableItem& item) { EXPECT_EQ(item.status, ItemStatus::Inbox); }},
        {"no spaceName", [](auto& i) { i.erase("spaceName"); }, JsonErrorKind::MissingMember, {"`spaceName`"}, nullptr},
        {"no body nor updatedAt",
         [](auto& i) {
             // With two members gone the error names `body`, the earlier one in field order, even
             // though `updatedAt` is missing too.
             i.erase("body");
             i.erase("updatedAt");
         },
         JsonErrorKind::MissingMember,
         {"`body`"},
         nullptr},
        {"no status", [](auto& i) { i.erase("status"); }, JsonErrorKind::MissingMember, {"`status`"}, nullptr},
        {"status Deleted",
         [](auto& i) { i["status"] = "Deleted"; },
         JsonErrorKind::UnknownValue,
         {"`Deleted`", "`inbox`", "`deleted`"},
         nullptr},
        {"queueId question",
         [](auto& i) { i["queueId"] = "question"; },
         JsonErrorKind::UnknownValue,
         {"`question`", "`inbox`", "`questions`"},
         nullptr},
        {"kind Plain",
         [](auto& i) { i["kind"] = "Plain"; },
         JsonErrorKind::UnknownValue,
         {"`plain`", "`question`"},
         nullptr},
        {"id null", [](auto& i) { i["id"] = nullptr; }, JsonErrorKind::InvalidType, {"null"}, nullptr},
        {"bad asset",
         [](auto& i) {
             // The asset has an id alone, so the first member found missing is `itemId`; an error
             // inside an asset fails the item that holds it.
             i["assets"] = nlohmann::json::array({nlohmann::json{{"id", "a"}}});
         },
         JsonErrorKind::MissingMember,
         {"`itemId`"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Built anew for each case, so one case's change cannot leak into the next.
        nlohmann::json item = consumable_item_to_json_value(live_item());
        c.change(item);
        const nlohmann::json list = nlohmann::json::array({item});
        const auto from_text = deserialize_consumable_item(list.dump());
        const auto from_value = deserialize_consumable_item_value(list);
        // Both results are held to the same expectation, which keeps the two readers from drifting
        // apart.
        for (const auto* read : {&from_text, &from_value}) {
            if (c.error) {
                EXPECT_TRUE(fails_with(*read, *c.error, c.names));
                continue;
            }
            // Must come before the list is used: a failed ASSERT leaves the whole test, so a
            // failed result is not dereferenced below.
            ASSERT_TRUE(*read) << read->error().joined();
            ASSERT_EQ((*read)->size(), 1u);
            // A case given nullptr has an empty std::function, and calling that would throw
            // std::bad_function_call.
            if (c.check) c.check((*read)->front());
        }
    }
}

TEST(ItemJsonTest, ArrayFormMayLeaveOffOnlyTheLastTwo) {
    // Left without its closing bracket so that each use can add further values before closing it.
    // The fourteenth value is purgeAfter; starredAt and assets are the two that may follow.
    const std::string fourteen =
        R"(["item_1","b","plain","inbox","plain","inbox","space_general","General","a0","src","c","u",null,null)";
    auto read = deserialize_consumable_item("[" + fourteen + "]]");
    ASSERT_TRUE(read) << read.error().joined();
    EXPECT_EQ(read->at(0).starred_at, std::nullopt);
    EXPECT_TRUE(read->at(0).assets.empty());
    // Sixteen values, the full length: the fifteenth lands in starred_at.
    EXPECT_EQ(deserialize_consumable_item("[" + fourteen + R"(,"s",[]]])")->at(0).starred_at, "s");

    // Cutting at the last comma drops the final null, leaving thirteen values. The object form may
    // omit purgeAfter, but by position it has no default and the array is too short.
    const std::string thirteen = fourteen.substr(0, fourteen.rfind(','));
    for (const auto& result : {deserialize_consumable_item("[" + thirteen + "]]"),
                               deserialize_consumable_item_value(parsed("[" + thirteen + "]]"))})
        EXPECT_TRUE(fails_with(result, JsonErrorKind::InvalidLength, {"13", "struct ConsumableItem with 16 elements"}));

    // One value too many gives two different errors. The text reader has taken its sixteen values
    // and meets a further one where the array should end, while the value reader knows the length,
    // 17, from the start.
    const std::string seventeen = "[" + fourteen + R"(,null,[],1]])";
    EXPECT_TRUE(fails_with(deserialize_consumable_item(seventeen), JsonErrorKind::TrailingCharacters));
    EXPECT_TRUE(fails_with(deserialize_consumable_item_value(parsed(seventeen)), JsonErrorKind::InvalidLength, {"17"}));
}

TEST(ItemJsonTest, OneBadElementFailsTheWholeList) {
    std::string list;
    ConsumableItem bad = live_item();
    serialize_item_list({live_item(), live_item(), bad}, list);
    // rfind hits the last "inbox" of the text, which is the queueId of the third item. The 7
    // counts the five letters and both quotes. Two good items before it do not save the list.
    list.replace(list.rfind("\"inbox\""), 7, "\"Inbox\"");
    EXPECT_TRUE(fails_with(deserialize_consumable_item(list), JsonErrorKind::UnknownValue, {"`Inbox`"}));
    EXPECT_TRUE(fails_with(deserialize_consumable_item_value(parsed(list)), JsonErrorKind::UnknownValue));
}

TEST(ItemJsonTest, RepeatedMemberOnlyFailsInText) {
    std::string text = written(live_item());
    // Position 1 is just after the opening brace, so the text now has sortKey twice. Both hold
    // "a0", so the value compared below is the same whichever of them the parser keeps.
    text.insert(1, R"("sortKey":"a0",)");
    EXPECT_TRUE(
        fails_with(deserialize_consumable_item("[" + text + "]"), JsonErrorKind::DuplicateMember, {"`sortKey`"}));
    EXPECT_EQ(*deserialize_consumable_item_value(parsed("[" + text + "]")), std::vector<ConsumableItem>{live_item()});
}

}  // namespace
}  // namespace marlinde
