#pragma once
// Putting a queue view into the order the user dragged it to.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde {

// The new sort keys, in the order of `ordered_ids`. Without a space: "now",
// the position padded to six digits, the id, all ":"-separated. With a space
// the visible items exchange their current keys: `queue_keys` is every open
// item of the queue as (id, key) in key order, and the n-th visible item met
// in it hands its key to the n-th id of the new order.
struct SortKeyAssignment {
    std::string id;
    std::string sort_key;
};
std::vector<SortKeyAssignment> sort_keys_for_queue(std::string_view now, const std::vector<std::string>& ordered_ids);
std::vector<SortKeyAssignment> sort_keys_within_space(
    const std::vector<std::pair<std::string, std::string>>& queue_keys, const std::vector<std::string>& visible_ids,
    const std::vector<std::string>& ordered_ids);

// `ordered_ids` must be exactly the visible queue (the queue, optionally one
// space), each once. Returns the view as it stands afterwards.
Result<std::vector<ConsumableItem>> reorder_items_in_store(LocalStore& store, QueueId queue,
                                                           std::optional<std::string_view> space_id,
                                                           const std::vector<std::string>& ordered_ids);

}  // namespace marlinde
