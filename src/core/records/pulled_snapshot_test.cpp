/*
 * Checks how far one fault reaches when a snapshot is read: a bad record is left out alone, an
 * unknown enumeration text stops the reading there, and a bad frame fails the whole call. The
 * snapshots are put together as text, because some of the faults could not be held in a parsed
 * value.
 */
#include "core/records/pulled_snapshot.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace marlinde {
namespace {

using nlohmann::json;

// Has the sixteen members of an item, so a test that removes or changes one knows that this alone
// causes the refusal.
json item(const std::string& id) {
    return {{"id", id},
            {"body", "b"},
            {"bodyFormat", "plain"},
            {"status", "inbox"},
            {"kind", "plain"},
            {"queueId", "inbox"},
            {"spaceId", "space_general"},
            {"spaceName", "General"},
            {"sortKey", "k"},
            {"source", "s"},
            {"createdAt", "t"},
            {"updatedAt", "t"},
            {"deletedAt", nullptr},
            {"purgeAfter", nullptr},
            {"starredAt", nullptr},
            {"assets", json::array()}};
}

// Takes the lists as raw text so that malformed ones can be inserted. The list of space types is
// left out, which reads as an empty list.
std::string frame(const std::string& items, const std::string& spaces = "[]") {
    return R"({"payloadVersion":6,"createdAt":"t","spaces":)" + spaces + R"(,"items":)" + items + "}";
}

TEST(PulledSnapshot, EachRecordIsReadOnItsOwn) {
    json no_body = item("item_2");
    no_body.erase("body");
    json wrong_type = item("item_3");
    wrong_type["assets"] = "none";
    struct Case {
        const char* label;
        // Placed between two good items, so the test sees that reading goes on after the fault.
        std::string bad;            // the second of three items
        std::string reason_part;    // what the refusal says
        std::string id = "item_2";  // as read from the record
    };
    // The surrogate and 1e400 cases pass the frame, which keeps records undecoded, and fail when
    // the record itself is read. The id is still found when another member is at fault, but is
    // empty for 17, which is no object, and for an id that is itself broken.
    const Case cases[] = {
        {"a member missing", no_body.dump(), "body"},
        {"a member of another type", wrong_type.dump(), "expected a sequence", "item_3"},
        {"a lone surrogate", R"({"id":"item_2","body":"\ud800"})", "surrogate"},
        {"a number out of range", R"({"id":"item_2","sortKey":1e400})", "out of range"},
        {"not an object", "17", "struct ConsumableItem", ""},
        {"an id that cannot be read", R"({"id":"\udfff"})", "surrogate", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto pulled =
            read_pulled_snapshot(frame("[" + item("item_1").dump() + "," + c.bad + "," + item("item_4").dump() + "]"));
        ASSERT_TRUE(pulled) << pulled.error().joined();
        ASSERT_EQ(pulled->snapshot.items.size(), 2u);
        EXPECT_EQ(pulled->snapshot.items[0].id, "item_1");
        EXPECT_EQ(pulled->snapshot.items[1].id, "item_4");
        ASSERT_EQ(pulled->unreadable.size(), 1u);
        EXPECT_EQ(pulled->unreadable[0].entity_type, "item");
        EXPECT_EQ(pulled->unreadable[0].entity_id, c.id);
        EXPECT_NE(pulled->unreadable[0].reason.find(c.reason_part), std::string::npos) << pulled->unreadable[0].reason;
        EXPECT_FALSE(pulled->newer_version);
    }
}

TEST(PulledSnapshot, AnUnknownEnumerationTextIsANewerVersionsRecord) {
    json newer = item("item_2");
    newer["status"] = "archived_forever";
    // Spaces are read before items, so "hidden" is reported and "archived_forever" is not reached.
    // The space also lacks its name and other members, yet the unknown status decides the outcome.
    // item_1 is valid and still left unread.
    auto pulled = read_pulled_snapshot(
        frame("[" + item("item_1").dump() + "," + newer.dump() + "]", R"([{"id":"space_1","status":"hidden"}])"));
    ASSERT_TRUE(pulled) << pulled.error().joined();
    ASSERT_TRUE(pulled->newer_version);
    EXPECT_NE(pulled->newer_version->find("hidden"), std::string::npos) << *pulled->newer_version;
    EXPECT_TRUE(pulled->snapshot.items.empty()) << "nothing after it is read";
}

TEST(PulledSnapshot, AFrameThatCannotBeReadFailsWhole) {
    // Here 1e400 is the frame's own payloadVersion, so it fails the whole snapshot; inside a
    // record the same number would cost that record alone.
    for (const std::string& text :
         {std::string("5"), std::string("null"), std::string(R"("snapshot")"), frame(R"("items")"), frame("[]", "{}"),
          std::string(R"({"payloadVersion":6,"spaces":[],"items":[]})"),
          std::string(R"({"payloadVersion":1e400,"createdAt":"t","spaces":[],"items":[]})"), frame("[")}) {
        SCOPED_TRACE(text);
        auto pulled = read_pulled_snapshot(text);
        ASSERT_FALSE(pulled);
        // message() is expected to give the outer text alone; joined() is what the tests print for
        // details.
        EXPECT_EQ(pulled.error().message(), kUnreadableSnapshotMessage);
    }
    auto empty = read_pulled_snapshot(R"({"payloadVersion":6,"createdAt":"t","spaces":[],"items":[]})");
    ASSERT_TRUE(empty) << empty.error().joined();
    EXPECT_TRUE(empty->snapshot.space_types.empty());
}

}  // namespace
}  // namespace marlinde
