/*
 * Rewrites the sort keys of a queue view so that it reads in a requested order. One write
 * transaction reads the visible items, checks the requested ids against them, computes the keys
 * and gives each item an update and a journal entry. A whole queue gets fresh keys made from time
 * and position; a single space reuses the keys its items already hold, so items of other spaces
 * keep their places. The view is read again only after the transaction has succeeded.
 */
#include "core/store_facade/items/reorder.hpp"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/change_transaction.hpp"
#include "core/journal.hpp"
#include "core/queries.hpp"
#include "core/store_facade/items/query.hpp"
#include "core/timestamps.hpp"

namespace marlinde {
namespace {

// Selects the row by id alone, without testing queue or space, so the ids must have passed
// check_order first.
constexpr std::string_view kUpdateSortKeySql = "update items set sort_key = ?1, updated_at = ?2 where id = ?3";

Result<std::vector<ConsumableItem>> read_queue(DbLock& db, QueueId queue, std::optional<std::string_view> space_id) {
    auto statement = TRY(item_view_statement_for(db, view_of_queue(queue), space_id));
    return query_items_with_params(db, statement.sql, statement.params);
}

// Refuses a list that is not exactly the visible queue; the first offending
// position decides between a duplicate and a stranger.
Result<void> check_order(const std::vector<ConsumableItem>& visible, const std::vector<std::string>& ordered_ids) {
    constexpr std::string_view kMismatch = "ordered items must match the visible queue";
    // With equal sizes, no repeats and no strangers, the list must be a permutation of the view,
    // so the loop below need not look for missing items. Two empty lists pass.
    if (ordered_ids.size() != visible.size()) return Error(std::string(kMismatch));
    std::unordered_set<std::string_view> visible_ids;
    visible_ids.reserve(visible.size());
    for (const auto& item : visible) visible_ids.insert(item.id);
    std::unordered_set<std::string_view> seen;
    seen.reserve(ordered_ids.size());
    for (const auto& id : ordered_ids) {
        if (!seen.insert(id).second) return Error("ordered items must not contain duplicates");
        if (!visible_ids.contains(id)) return Error(std::string(kMismatch));
    }
    return ok();
}

}  // namespace

std::vector<SortKeyAssignment> sort_keys_for_queue(std::string_view now, const std::vector<std::string>& ordered_ids) {
    std::vector<SortKeyAssignment> keys;
    keys.reserve(ordered_ids.size());
    // All keys share the prefix now, so the padded position decides the order: 000002 sorts before
    // 000010 as text, where a bare 2 would come after 10. The padding holds up to position 999999.
    for (std::size_t position = 0; position < ordered_ids.size(); ++position)
        keys.push_back({ordered_ids[position], fmt::format("{}:{:06}:{}", now, position, ordered_ids[position])});
    return keys;
}

std::vector<SortKeyAssignment> sort_keys_within_space(
    const std::vector<std::pair<std::string, std::string>>& queue_keys, const std::vector<std::string>& visible_ids,
    const std::vector<std::string>& ordered_ids) {
    std::unordered_set<std::string_view> visible(visible_ids.begin(), visible_ids.end());
    std::vector<SortKeyAssignment> keys;
    keys.reserve(ordered_ids.size());
    for (const auto& [id, key] : queue_keys) {
        // Stopping here also keeps the index into ordered_ids in range. For keys k1 to k4 on i1 to
        // i4, with i1 and i3 visible and the order i3, i1, meeting i1 gives k1 to i3 and meeting
        // i3 gives k3 to i1.
        if (keys.size() == ordered_ids.size()) break;
        if (visible.contains(id)) keys.push_back({ordered_ids[keys.size()], key});
    }
    return keys;
}

Result<std::vector<ConsumableItem>> reorder_items_in_store(LocalStore& store, QueueId queue,
                                                           std::optional<std::string_view> space_id,
                                                           const std::vector<std::string>& ordered_ids) {
    {
        auto db = TRY(store.lock());
        // Checked before the list is compared, so an unknown space is reported as such even when
        // the list is empty.
        if (space_id && !TRY(find_space_by_id(db, *space_id))) return Error("space not found");

        // The queue is read inside the write transaction so the checks and the
        // new keys see the state that the updates change.
        auto reordered = run_change_transaction(db, "item reorder", [&]() -> Result<void> {
            auto visible = TRY(read_queue(db, queue, space_id));
            TRY(check_order(visible, ordered_ids));
            std::string now = now_timestamp();

            std::vector<SortKeyAssignment> keys;
            if (!space_id) {
                keys = sort_keys_for_queue(now, ordered_ids);
            } else {
                auto whole_queue = TRY(read_queue(db, queue, std::nullopt));
                std::vector<std::pair<std::string, std::string>> queue_keys;
                queue_keys.reserve(whole_queue.size());
                for (auto& item : whole_queue) queue_keys.emplace_back(std::move(item.id), std::move(item.sort_key));
                std::vector<std::string> visible_ids;
                visible_ids.reserve(visible.size());
                for (const auto& item : visible) visible_ids.push_back(item.id);
                keys = sort_keys_within_space(queue_keys, visible_ids, ordered_ids);
            }

            // Holds views into visible, which must stay unchanged until the loop ends. Every id in
            // keys comes from the checked list, so the lookup with at finds it.
            std::unordered_map<std::string_view, std::string_view> space_of;
            space_of.reserve(visible.size());
            for (const auto& item : visible) space_of.emplace(item.id, item.space_id);

            auto update = TRY(context(db->prepare(kUpdateSortKeySql), "update item sort key"));
            for (const auto& [id, sort_key] : keys) {
                update.reset();
                TRY(context(update.bind_values(std::string_view(sort_key), std::string_view(now), std::string_view(id)),
                            "update item sort key"));
                TRY(context(update.run(), "update item sort key"));
                nlohmann::json payload = nlohmann::json::object();
                payload["queueId"] = to_text(queue);
                payload["sortKey"] = sort_key;
                payload["spaceId"] = std::string(space_of.at(id));
                payload["updatedAt"] = now;
                TRY(append_op_log_entry(db, "item", id, "item.reorder", std::move(payload), kReorderPayloadVersion));
            }
            return ok();
        });
        if (!reordered) return reordered.error();
    }
    return list_items_in_store(store, view_of_queue(queue), space_id);
}

}  // namespace marlinde
