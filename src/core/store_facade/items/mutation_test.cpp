/*
 * Exercises the changes to a single item: star, body, space, delete and restore. The earlier tests
 * take them one at a time and compare the returned item with the exact journal payload. The last
 * two run the same table of changes against an unknown item and against a journal that refuses
 * entries. Items are created through the real capture path, whose own journal entries are filtered
 * out where the changes are counted.
 */
#include "core/store_facade/items/mutation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/query.hpp"
#include "core/store_facade/items/star.hpp"
#include "core/testing/store_test_support.hpp"
#include "core/timestamps.hpp"

namespace marlinde {
namespace {

using testing::StoreTest;

// Supplies a captured item to work on and a view of the journal without the entries that capturing
// it wrote.
class ItemChangeTest : public StoreTest {
protected:
    ConsumableItem capture(std::string_view body, std::optional<std::string_view> space = std::nullopt) {
        auto item = capture_item_in_store(store(), body, std::nullopt, space, "test", {});
        // A fatal assertion needs a function returning void, so this one only records the failure
        // and the caller continues with an empty item.
        EXPECT_TRUE(item) << item.error().joined();
        return item ? *item : ConsumableItem{};
    }
    // The journal after the captures of the test.
    std::vector<testing::JournalRow> changes() {
        auto rows = journal();
        // Captures write "item.create", so what remains are the changes under test, in journal
        // order.
        std::erase_if(rows, [](const auto& row) { return row.op_type == "item.create"; });
        return rows;
    }
};

// Starring twice and unstarring twice makes four calls but two entries, since a call that would
// change nothing writes nothing.
TEST_F(ItemChangeTest, StarringStampsAndUnstarringClearsWithOneEntryEach) {
    auto item = capture("note");
    auto starred = set_item_starred_in_store(store(), item.id, true);
    ASSERT_TRUE(starred) << starred.error().joined();
    ASSERT_TRUE(starred->starred_at);
    EXPECT_EQ(*starred->starred_at, starred->updated_at);

    auto again = set_item_starred_in_store(store(), item.id, true);
    ASSERT_TRUE(again);
    // Compares whole items, so a new updated_at on the repeated call would fail here too.
    EXPECT_EQ(*again, *starred);  // nothing written

    auto unstarred = set_item_starred_in_store(store(), item.id, false);
    ASSERT_TRUE(unstarred);
    EXPECT_FALSE(unstarred->starred_at);
    auto unchanged = set_item_starred_in_store(store(), item.id, false);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(*unchanged, *unstarred);

    auto entries = changes();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].op_type, "item.update_star");
    EXPECT_EQ(entries[0].entity_id, item.id);
    EXPECT_EQ(entries[0].payload_version, 6);
    EXPECT_EQ(entries[0].payload, fmt::format(R"({{"starredAt":"{0}","updatedAt":"{0}"}})", starred->updated_at));
    // Unstarring records the star as an explicit null, not as an absent key.
    EXPECT_EQ(entries[1].payload, fmt::format(R"({{"starredAt":null,"updatedAt":"{}"}})", unstarred->updated_at));
}

// The new body begins with "? " once trimmed, which would make a question at capture. Here the
// mark stays in the text, and kind and queue are unchanged.
TEST_F(ItemChangeTest, BodyIsStoredTrimmedWithoutTheQuestionRule) {
    auto item = capture("note");
    auto updated = update_item_body_in_store(store(), item.id, "  ? now a question?\n");
    ASSERT_TRUE(updated) << updated.error().joined();
    EXPECT_EQ(updated->body, "? now a question?");
    EXPECT_EQ(updated->kind, ItemKind::Plain);
    EXPECT_EQ(updated->queue_id, QueueId::Inbox);
    EXPECT_EQ(updated->sort_key, item.sort_key);
    // Needs timestamps fine enough to tell the capture from the update that follows it at once.
    EXPECT_NE(updated->updated_at, item.updated_at);
    auto entries = changes();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op_type, "item.update_body");
    EXPECT_EQ(entries[0].payload,
              fmt::format(R"({{"body":"? now a question?","updatedAt":"{}"}})", updated->updated_at));

    auto blank = update_item_body_in_store(store(), item.id, " \t ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), "item body cannot be empty");
    // Still the one entry from the successful update, so the blank body added none.
    EXPECT_EQ(changes().size(), 1u);
}

// Both refusals come first, so the empty journal after them shows that neither left an entry
// behind.
TEST_F(ItemChangeTest, MovingChecksTheTargetAndJournalsBothSpaces) {
    insert_space("space_work", "Work");
    insert_space("space_old", "Old", "archived");
    auto item = capture("note");

    auto archived = update_item_space_in_store(store(), item.id, "space_old");
    ASSERT_FALSE(archived);
    EXPECT_EQ(archived.error().message(), "space is archived");
    auto missing = update_item_space_in_store(store(), item.id, "space_missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "space not found");
    EXPECT_TRUE(changes().empty());

    auto moved = update_item_space_in_store(store(), item.id, "space_work");
    ASSERT_TRUE(moved) << moved.error().joined();
    EXPECT_EQ(moved->space_id, "space_work");
    EXPECT_EQ(moved->space_name, "Work");
    // Moves the item to the space it is already in. This counts as a change: updated_at advances
    // and a second entry is written with "space_work" on both sides.
    auto stay = update_item_space_in_store(store(), item.id, "space_work");
    ASSERT_TRUE(stay);
    EXPECT_NE(stay->updated_at, moved->updated_at);

    auto entries = changes();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].op_type, "item.update_space");
    EXPECT_EQ(entries[0].payload, fmt::format(R"({{"fromSpaceId":"space_general","toSpaceId":"space_work",)"
                                              R"("updatedAt":"{}"}})",
                                              moved->updated_at));
    EXPECT_EQ(entries[1].payload, fmt::format(R"({{"fromSpaceId":"space_work","toSpaceId":"space_work",)"
                                              R"("updatedAt":"{}"}})",
                                              stay->updated_at));
}

// Follows a starred item in its own space through two deletes and two restores, to see what the
// trash changes and what it leaves alone.
TEST_F(ItemChangeTest, DeleteAndRestoreMoveTheItemThroughTheTrash) {
    insert_space("space_work", "Work");
    auto item = capture("note", "space_work");
    // Starred beforehand, so that the empty starred list further down is due to the trash and not
    // to a missing star.
    ASSERT_TRUE(set_item_starred_in_store(store(), item.id, true));

    const auto thirty_days = std::chrono::hours(24 * 30);
    // The purge time comes from a clock reading inside the call, so it cannot be predicted
    // exactly. One reading before and one after give the bounds it must fall between.
    std::string earliest_purge = format_timestamp(now_time_point() + thirty_days);
    auto deleted = delete_item_in_store(store(), item.id);
    std::string latest_purge = format_timestamp(now_time_point() + thirty_days);
    ASSERT_TRUE(deleted) << deleted.error().joined();
    EXPECT_EQ(deleted->status, ItemStatus::Deleted);
    ASSERT_TRUE(deleted->deleted_at && deleted->purge_after);
    EXPECT_EQ(*deleted->deleted_at, deleted->updated_at);
    // 30 days later, to within the moment between the two clock readings
    // (these texts order like the times they stand for).
    EXPECT_LE(earliest_purge, *deleted->purge_after);
    EXPECT_LE(*deleted->purge_after, latest_purge);
    // Guards against a purge time that equals the deletion time, or nearly so.
    EXPECT_LT(*deleted->deleted_at, earliest_purge);
    EXPECT_TRUE(deleted->starred_at);

    // The deleted item appears in the trash view alone. It keeps its star, yet the starred view
    // leaves it out.
    auto inbox = list_items_in_store(store(), "inbox", std::nullopt);
    auto trash = list_items_in_store(store(), "trash", std::nullopt);
    auto starred = list_items_in_store(store(), "starred", std::nullopt);
    ASSERT_TRUE(inbox && trash && starred);
    EXPECT_TRUE(inbox->empty());
    EXPECT_EQ(trash->size(), 1u);
    EXPECT_TRUE(starred->empty());

    auto again = delete_item_in_store(store(), item.id);
    ASSERT_TRUE(again);
    // A repeated delete is accepted and stamps a later time, which also moves the purge date.
    EXPECT_GT(*again->deleted_at, *deleted->deleted_at);

    auto restored = restore_item_in_store(store(), item.id);
    ASSERT_TRUE(restored) << restored.error().joined();
    EXPECT_EQ(restored->status, ItemStatus::Inbox);
    EXPECT_FALSE(restored->deleted_at || restored->purge_after);
    // The original sort key survives, so the item goes back to its former position and not to the
    // top as if new.
    EXPECT_EQ(restored->sort_key, item.sort_key);
    EXPECT_EQ(restored->starred_at, deleted->starred_at);
    // Restoring an item that is not in the trash succeeds as well and writes its own entry.
    auto restored_again = restore_item_in_store(store(), item.id);
    ASSERT_TRUE(restored_again);

    auto entries = changes();
    // One star, two deletes and two restores. Unlike starring, the repeated calls are journaled,
    // and the star's entry is at index 0.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].op_type, "item.delete");
    EXPECT_EQ(entries[1].payload, fmt::format(R"({{"deletedAt":"{}","purgeAfter":"{}","queueId":"inbox",)"
                                              R"("spaceId":"space_work"}})",
                                              *deleted->deleted_at, *deleted->purge_after));
    EXPECT_EQ(entries[2].op_type, "item.delete");
    EXPECT_EQ(entries[3].op_type, "item.restore");
    EXPECT_EQ(entries[3].payload, fmt::format(R"({{"restoredAt":"{}"}})", restored->updated_at));
    EXPECT_EQ(entries[4].op_type, "item.restore");
}

// Every single-item change, for the tables below.
const std::vector<std::pair<std::string, std::function<Result<ConsumableItem>(LocalStore&, const std::string&)>>>
    kChanges = {
        {"star", [](LocalStore& s, const std::string& id) { return set_item_starred_in_store(s, id, true); }},
        {"body", [](LocalStore& s, const std::string& id) { return update_item_body_in_store(s, id, "new"); }},
        {"move",
         [](LocalStore& s, const std::string& id) { return update_item_space_in_store(s, id, "space_general"); }},
        {"delete", [](LocalStore& s, const std::string& id) { return delete_item_in_store(s, id); }},
        {"restore", [](LocalStore& s, const std::string& id) { return restore_item_in_store(s, id); }},
};

// No item is captured here, so the journal must be completely empty at the end.
TEST_F(ItemChangeTest, AnUnknownItemIsRefusedBeforeAnythingIsWritten) {
    for (const auto& [name, change] : kChanges) {
        auto result = change(store(), "item_missing");
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message(), "item not found") << name;
    }
    EXPECT_EQ(count("op_log"), 0);
}

// The journal insert follows the row update, so each change has already modified the row when it
// fails. An unchanged row afterwards shows that the update was undone.
TEST_F(ItemChangeTest, AChangeAndItsJournalEntryAreCommittedTogether) {
    auto item = capture("note");
    // Taken with all columns after the capture, so a leftover in updated_at alone would be
    // noticed.
    auto before = probe().rows("select * from items");
    break_journal();
    // Each change has to get as far as the journal on a fresh item. The star is not yet set, the
    // move targets the general space the item is already in, and restore accepts an item that was
    // never deleted.
    for (const auto& [name, change] : kChanges) {
        auto result = change(store(), item.id);
        ASSERT_FALSE(result) << name;
        // The prefix is shared by all five operation names, so one check covers the table.
        EXPECT_TRUE(result.error().message().starts_with("insert op item.")) << name << ": " << result.error().joined();
        EXPECT_EQ(probe().rows("select * from items"), before) << name;
    }
    EXPECT_EQ(count("op_log"), 1);  // the capture's own entry
}

}  // namespace
}  // namespace marlinde
