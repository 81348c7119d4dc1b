/*
 * Sets or clears an item's star as one change transaction. The callback reads the current row,
 * updates it, appends an op-log entry that carries the new state, and returns the row as read back
 * from the database. The first step that fails ends the callback with its error.
 */
#include "core/store_facade/items/star.hpp"

#include <nlohmann/json.hpp>

#include "core/change_transaction.hpp"
#include "core/journal.hpp"
#include "core/store_facade/items/item_lookup.hpp"
#include "core/timestamps.hpp"

namespace marlinde {

Result<ConsumableItem> set_item_starred_in_store(LocalStore& store, std::string_view item_id, bool starred) {
    std::string now = now_timestamp();
    auto db = TRY(store.lock());
    return run_change_transaction(db, "item star update", [&]() -> Result<ConsumableItem> {
        auto item = TRY(require_item(db, item_id));
        // An item that is already starred keeps its first starred_at, and its updated_at does not
        // move either.
        if (item.starred_at.has_value() == starred) return item;

        std::optional<std::string> starred_at;
        if (starred) starred_at = now;
        auto update = [&]() -> Result<void> {
            auto stmt = TRY(db->prepare("update items set starred_at = ?1, updated_at = ?2 where id = ?3"));
            TRY(stmt.bind_values(starred_at, std::string_view(now), item_id));
            return stmt.run();
        };
        TRY(context(update(), "update item star state"));

        nlohmann::json payload = nlohmann::json::object();
        // Unstarring journals an explicit null, so the key is present in the payload either way.
        payload["starredAt"] = starred_at ? nlohmann::json(*starred_at) : nlohmann::json(nullptr);
        payload["updatedAt"] = now;
        TRY(append_op_log_entry(db, "item", item_id, "item.update_star", std::move(payload), kPayloadVersion));
        return read_item_back(db, item_id, "star update");
    });
}

}  // namespace marlinde
