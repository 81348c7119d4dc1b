/*
 * Compares the summary with list_items_in_store, which is the reference for the counts and for the
 * leading inbox rows. One helper does the comparison, before any capture and again after a mix of
 * captures, stars and a deletion. The last step damages one row's status and expects both ways of
 * reading to fail with the same error.
 */
#include "core/store_facade/items/view_summary.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/mutation.hpp"
#include "core/store_facade/items/query.hpp"
#include "core/store_facade/items/star.hpp"
#include "core/testing/store_test_support.hpp"

namespace marlinde {
namespace {

class ItemViewSummaryTest : public testing::StoreTest {
protected:
    // What the summary must equal: the four lists' lengths and the inbox's first items.
    void expect_the_lists(std::size_t first_items) {
        auto summary = item_view_summary_in_store(store(), first_items);
        ASSERT_TRUE(summary) << summary.error().joined();
        for (ItemView view : {ItemView::Inbox, ItemView::Questions, ItemView::Starred, ItemView::Trash}) {
            auto list = list_items_in_store(store(), view, std::nullopt);
            ASSERT_TRUE(list) << list.error().joined();
            EXPECT_EQ(summary->counts[static_cast<std::size_t>(view)], list->size());
            if (view != ItemView::Inbox) continue;
            // The min keeps resize from padding a list shorter than first_items with default
            // items.
            list->resize(std::min(list->size(), first_items));
            EXPECT_EQ(summary->first_inbox_items, *list) << first_items;
        }
    }
};

TEST_F(ItemViewSummaryTest, CountsAndFirstItemsAreThoseOfTheListsWhateverTheirMix) {
    expect_the_lists(24);
    std::vector<std::string> ids;
    // Captures 0 and 3 start with "? "; the other four are plain.
    for (int i = 0; i < 6; ++i) {
        auto item = capture_item_in_store(store(), fmt::format("{}Capture {}", i % 3 == 0 ? "? " : "", i), std::nullopt,
                                          std::nullopt, "cli", {});
        ASSERT_TRUE(item) << item.error().joined();
        ids.push_back(item->id);
    }
    // One plain capture and one that starts with "? " get a star, so an item can count in more
    // than one view.
    ASSERT_TRUE(set_item_starred_in_store(store(), ids[1], true));
    ASSERT_TRUE(set_item_starred_in_store(store(), ids[3], true));
    ASSERT_TRUE(delete_item_in_store(store(), ids[2]));
    // 0 asks for counts alone, and 24 exceeds the six captures, so that limit cuts nothing.
    for (std::size_t first : {0u, 1u, 3u, 24u}) expect_the_lists(first);

    // A row of a status another program wrote fails the summary as it fails the list.
    exec(fmt::format("update items set status = 'snoozed' where id = '{}'", ids[4]));
    auto list = list_items_in_store(store(), ItemView::Inbox, std::nullopt);
    auto summary = item_view_summary_in_store(store(), 24);
    ASSERT_FALSE(list);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().joined(), list.error().joined());
}

}  // namespace
}  // namespace marlinde
