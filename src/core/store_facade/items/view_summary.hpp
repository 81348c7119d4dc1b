#pragma once
// What a first look at the item views shows: how many items each of the four
// lists holds and the first items of the inbox, read without listing the rest.
#include <array>
#include <cstddef>
#include <vector>

#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde {

struct ItemViewSummary {
    // The lengths of the lists of the inbox, questions, starred and trash views.
    std::array<std::size_t, 4> counts{};
    // The inbox's first items in view order, each with its assets.
    std::vector<ConsumableItem> first_inbox_items;
};

// The four counts and the inbox's first `first_items` items, all read at one
// moment; the same rows and order as list_items_in_store, at any size for the
// cost of those few rows and four counts.
Result<ItemViewSummary> item_view_summary_in_store(LocalStore& store, std::size_t first_items);

}  // namespace marlinde
