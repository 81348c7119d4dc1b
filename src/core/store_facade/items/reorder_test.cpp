/*
 * Tests the key computation on plain values and the whole reorder against a test store. The
 * fixture fills two spaces whose inbox items alternate, so a reorder in one space has to step over
 * the other, and adds an item of another queue and a deleted one that the inbox view must leave
 * out. The store tests look at the returned view, the raw keys in the table and the journal; where
 * a reorder is refused or fails, the keys must be as they were.
 */
#include "core/store_facade/items/reorder.hpp"

#include <gtest/gtest.h>

#include "core/testing/store_test_support.hpp"

namespace marlinde {
namespace {

using testing::StoreTest;

TEST(SortKeys, WithoutASpaceTheOrderIsWrittenIntoFreshKeys) {
    std::vector<std::string> ids;
    // Thirteen ids take the positions past 9, where unpadded numbers would sort wrongly as text,
    // 10 before 2.
    for (int i = 0; i < 13; ++i) ids.push_back(fmt::format("item_{}", i));
    auto keys = sort_keys_for_queue("NOW", ids);
    ASSERT_EQ(keys.size(), 13u);
    EXPECT_EQ(keys[0].id, "item_0");
    EXPECT_EQ(keys[0].sort_key, "NOW:000000:item_0");
    EXPECT_EQ(keys[2].sort_key, "NOW:000002:item_2");
    EXPECT_EQ(keys[12].sort_key, "NOW:000012:item_12");
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1].sort_key, keys[i].sort_key);
}

TEST(SortKeys, WithinASpaceTheVisibleItemsExchangeTheirKeys) {
    // Queue k1 < k2 < k3 < k4; the space holds the items with k1 and k3.
    std::vector<std::pair<std::string, std::string>> queue = {{"i1", "k1"}, {"i2", "k2"}, {"i3", "k3"}, {"i4", "k4"}};
    struct Case {
        std::vector<std::string> visible;
        std::vector<std::string> ordered;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // In the third case the visible ids are not in key order, and the result still follows the
    // queue: meeting i1 gives k1 to i4, i2 gives k2 to itself, and i4 gives k4 to i1. The second
    // case keeps its order and so returns the keys it began with.
    const std::vector<Case> cases = {
        {{"i1", "i3"}, {"i3", "i1"}, {{"i3", "k1"}, {"i1", "k3"}}},
        {{"i1", "i3"}, {"i1", "i3"}, {{"i1", "k1"}, {"i3", "k3"}}},
        {{"i4", "i2", "i1"}, {"i4", "i2", "i1"}, {{"i4", "k1"}, {"i2", "k2"}, {"i1", "k4"}}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& key : sort_keys_within_space(queue, c.visible, c.ordered))
            got.emplace_back(key.id, key.sort_key);
        EXPECT_EQ(got, c.expected);
    }
}

class ReorderTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        insert_space("space_a", "A");
        insert_space("space_b", "B");
        // The inbox k1..k4 alternates between the spaces; one questions item and one deleted item.
        add("i1", "k1", "space_a");
        add("i2", "k2", "space_b");
        add("i3", "k3", "space_a");
        add("i4", "k4", "space_b");
        // k0 sorts before every inbox key and the deleted item's k5 after them all, so either one
        // would show at an end of the view if it were let in.
        add("q1", "k0", "space_a", "questions");
        add("gone", "k5", "space_a", "inbox", "deleted");
    }
    void add(const std::string& id, const std::string& key, const std::string& space,
             const std::string& queue = "inbox", const std::string& status = "inbox") {
        exec(
            fmt::format("insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, "
                        "source, created_at, updated_at) values ('{0}', 'body', 'plain', '{4}', 'plain', '{3}', "
                        "'{2}', '{1}', 'test', 't0', 't0')",
                        id, key, space, queue, status));
    }
    // Sorted by id and not by key, so expected lists keep one row order whatever the keys become.
    // Rows of other queues and deleted rows are included.
    std::vector<std::vector<std::string>> keys() { return probe().rows("select id, sort_key from items order by id"); }
    static std::vector<std::string> ids_of(const std::vector<ConsumableItem>& items) {
        std::vector<std::string> ids;
        for (const auto& item : items) ids.push_back(item.id);
        return ids;
    }
};

TEST_F(ReorderTest, TheWholeQueueGetsFreshKeysAndOneEntryPerItem) {
    auto view = reorder_items_in_store(store(), QueueId::Inbox, std::nullopt, {"i4", "i1", "i3", "i2"});
    ASSERT_TRUE(view) << view.error().joined();
    EXPECT_EQ(ids_of(*view), (std::vector<std::string>{"i4", "i1", "i3", "i2"}));
    // The time is taken inside the call, so the test learns it from the result and builds the
    // expected keys from it.
    const std::string now = view->front().updated_at;
    EXPECT_EQ(view->front().sort_key, now + ":000000:i4");
    EXPECT_EQ(view->back().sort_key, now + ":000003:i2");
    for (const auto& item : *view) EXPECT_EQ(item.updated_at, now);

    auto entries = journal();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].entity_id, "i4");
    EXPECT_EQ(entries[0].op_type, "item.reorder");
    EXPECT_EQ(entries[0].payload_version, 2);
    // Doubled braces are literal braces to fmt. The fields stand in alphabetical order because
    // nlohmann::json keeps object keys sorted.
    EXPECT_EQ(entries[0].payload, fmt::format(R"({{"queueId":"inbox","sortKey":"{0}:000000:i4",)"
                                              R"("spaceId":"space_b","updatedAt":"{0}"}})",
                                              now));
    EXPECT_EQ(entries[1].payload, fmt::format(R"({{"queueId":"inbox","sortKey":"{0}:000001:i1",)"
                                              R"("spaceId":"space_a","updatedAt":"{0}"}})",
                                              now));
}

TEST_F(ReorderTest, WithinASpaceOnlyThatSpacesPositionsAreExchanged) {
    auto view = reorder_items_in_store(store(), QueueId::Inbox, "space_a", {"i3", "i1"});
    ASSERT_TRUE(view) << view.error().joined();
    EXPECT_EQ(ids_of(*view), (std::vector<std::string>{"i3", "i1"}));
    // i1 and i3 have swapped k1 and k3 and the other rows keep their keys, so the whole inbox now
    // reads i3, i2, i1, i4.
    EXPECT_EQ(keys(), (std::vector<std::vector<std::string>>{
                          {"gone", "k5"}, {"i1", "k3"}, {"i2", "k2"}, {"i3", "k1"}, {"i4", "k4"}, {"q1", "k0"}}));
    auto entries = journal();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].entity_id, "i3");
    EXPECT_EQ(entries[0].payload, fmt::format(R"({{"queueId":"inbox","sortKey":"k1","spaceId":"space_a",)"
                                              R"("updatedAt":"{}"}})",
                                              view->front().updated_at));

    // The same order again still writes every item.
    auto same = reorder_items_in_store(store(), QueueId::Inbox, "space_a", {"i3", "i1"});
    ASSERT_TRUE(same);
    // Two entries from each call, since nothing compares the new key with the old one before
    // writing.
    EXPECT_EQ(journal().size(), 4u);
}

TEST_F(ReorderTest, AListThatIsNotTheVisibleQueueChangesNothing) {
    struct Case {
        std::optional<std::string> space;
        std::vector<std::string> ids;
        std::string message;
    };
    const std::string mismatch = "ordered items must match the visible queue";
    const std::string duplicates = "ordered items must not contain duplicates";
    // The first three lists differ in size from the four visible items. The next three have four
    // ids but end in a deleted item, one of another queue and an unknown one. In the space_a case
    // the size is right, but i2 belongs to space_b. The last list is empty, so its message shows
    // that the space is checked before the list.
    const std::vector<Case> cases = {
        {std::nullopt, {}, mismatch},
        {std::nullopt, {"i1", "i2", "i3"}, mismatch},
        {std::nullopt, {"i1", "i2", "i3", "i4", "q1"}, mismatch},
        {std::nullopt, {"i1", "i2", "i3", "gone"}, mismatch},
        {std::nullopt, {"i1", "i2", "i3", "q1"}, mismatch},
        {std::nullopt, {"i1", "i2", "i3", "nope"}, mismatch},
        {"space_a", {"i1", "i2"}, mismatch},
        {std::nullopt, {"i1", "i2", "i2", "i3"}, duplicates},
        {std::nullopt, {"i1", "nope", "i2", "i2"}, mismatch},  // the first offending position decides
        {std::nullopt, {"i1", "i1", "nope", "i2"}, duplicates},
        {"space_missing", {}, "space not found"},
    };
    const auto before = keys();
    for (const auto& c : cases) {
        auto view = reorder_items_in_store(store(), QueueId::Inbox, c.space, c.ids);
        ASSERT_FALSE(view) << c.ids.size();
        EXPECT_EQ(view.error().message(), c.message) << fmt::format("{}", fmt::join(c.ids, ","));
    }
    EXPECT_EQ(keys(), before);
    EXPECT_EQ(count("op_log"), 0);
}

TEST_F(ReorderTest, AnEmptyViewTakesAnEmptyList) {
    // The only questions item is in space_a, so the view is empty, zero ids match zero items and
    // the update loop has nothing to do.
    auto view = reorder_items_in_store(store(), QueueId::Questions, "space_b", {});
    ASSERT_TRUE(view) << view.error().joined();
    EXPECT_TRUE(view->empty());
}

TEST_F(ReorderTest, AFailingJournalRollsBackEveryKey) {
    const auto before = keys();
    break_journal();
    auto view = reorder_items_in_store(store(), QueueId::Inbox, std::nullopt, {"i4", "i3", "i2", "i1"});
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().message(), "insert op item.reorder");
    // The first row, i4, was already updated when its journal entry failed, so equal keys here
    // show that the update was undone.
    EXPECT_EQ(keys(), before);
}

}  // namespace
}  // namespace marlinde
