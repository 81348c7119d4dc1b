/*
 * Changes an existing item's body, space or trash state. The four functions share one pattern:
 * take the timestamp, lock the store, then in one transaction check that the item exists, update
 * its row, append a journal entry and read the item back. Row and payload use the same timestamp
 * text, so the journal agrees with the table exactly. An error at one of these steps leaves the
 * lambda early, and the change is not kept.
 */
#include "core/store_facade/items/mutation.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/change_transaction.hpp"
#include "core/journal.hpp"
#include "core/queries.hpp"
#include "core/store_facade/items/item_lookup.hpp"
#include "core/timestamps.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

constexpr std::chrono::seconds kTrashRetention{2592000};  // 30 days

}  // namespace

Result<ConsumableItem> update_item_body_in_store(LocalStore& store, std::string_view item_id, std::string_view body) {
    std::string_view trimmed = trim_white_space(body);
    // Checked before the lock is taken, so a blank body is refused even when the item does not
    // exist.
    if (trimmed.empty()) return Error("item body cannot be empty");
    std::string now = now_timestamp();
    auto db = TRY(store.lock());
    return run_change_transaction(db, "item body update", [&]() -> Result<ConsumableItem> {
        // The item is not used, but the check is needed: an update that matches no row still
        // succeeds in SQLite, and the journal would then record a change to an unknown item.
        TRY(require_item(db, item_id));
        TRY(context(db->run("update items set body = ?1, updated_at = ?2 where id = ?3", trimmed, std::string_view(now),
                            item_id),
                    "update item body"));
        nlohmann::json payload = nlohmann::json::object();
        payload["body"] = std::string(trimmed);
        payload["updatedAt"] = now;
        TRY(append_op_log_entry(db, "item", item_id, "item.update_body", std::move(payload), kPayloadVersion));
        return read_item_back(db, item_id, "update");
    });
}

Result<ConsumableItem> update_item_space_in_store(LocalStore& store, std::string_view item_id,
                                                  std::string_view space_id) {
    std::string now = now_timestamp();
    auto db = TRY(store.lock());
    return run_change_transaction(db, "item space update", [&]() -> Result<ConsumableItem> {
        // Read before the update, because the payload needs the space the item is leaving.
        auto item = TRY(require_item(db, item_id));
        auto space = TRY(find_space_by_id(db, space_id));
        if (!space) return Error("space not found");
        if (space->status == SpaceStatus::Archived) return Error("space is archived");
        // A move to the item's current space is not treated specially: it gets a new updated_at
        // and an entry whose two space ids are equal.
        TRY(context(db->run("update items set space_id = ?1, updated_at = ?2 where id = ?3",
                            std::string_view(space->id), std::string_view(now), item_id),
                    "update item space"));
        nlohmann::json payload = nlohmann::json::object();
        payload["fromSpaceId"] = item.space_id;
        payload["toSpaceId"] = space->id;
        payload["updatedAt"] = now;
        TRY(append_op_log_entry(db, "item", item_id, "item.update_space", std::move(payload), kPayloadVersion));
        return read_item_back(db, item_id, "space update");
    });
}

Result<ConsumableItem> delete_item_in_store(LocalStore& store, std::string_view item_id) {
    std::string deleted_at = now_timestamp();
    // 30 * 24 * 3600 = 2592000 seconds, counted from a second clock reading, so the span from
    // deleted_at can exceed 30 days by the moment between the readings.
    std::string purge_after = format_timestamp(now_time_point() + kTrashRetention);
    auto db = TRY(store.lock());
    return run_change_transaction(db, "item delete", [&]() -> Result<ConsumableItem> {
        auto item = TRY(require_item(db, item_id));
        // The current status is not looked at, so deleting an item already in the trash stamps it
        // again and restarts its 30 days. The star is left alone.
        TRY(context(
            db->run("update items set status = 'deleted', deleted_at = ?1, purge_after = ?2, "
                    "updated_at = ?3 where id = ?4",
                    std::string_view(deleted_at), std::string_view(purge_after), std::string_view(deleted_at), item_id),
            "soft delete item"));
        nlohmann::json payload = nlohmann::json::object();
        payload["deletedAt"] = deleted_at;
        payload["purgeAfter"] = purge_after;
        // Queue and space come from the item as it was before the update, which changes neither.
        payload["queueId"] = to_text(item.queue_id);
        payload["spaceId"] = item.space_id;
        TRY(append_op_log_entry(db, "item", item_id, "item.delete", std::move(payload), kPayloadVersion));
        return read_item_back(db, item_id, "delete");
    });
}

Result<ConsumableItem> restore_item_in_store(LocalStore& store, std::string_view item_id) {
    std::string now = now_timestamp();
    auto db = TRY(store.lock());
    return run_change_transaction(db, "item restore", [&]() -> Result<ConsumableItem> {
        TRY(require_item(db, item_id));
        // The status becomes 'inbox' whatever it was before, and both trash columns are cleared
        // together. Queue, space, sort key and star are not touched, so the item returns to its
        // earlier place.
        TRY(context(db->run("update items set status = 'inbox', deleted_at = null, purge_after = null, "
                            "updated_at = ?1 where id = ?2",
                            std::string_view(now), item_id),
                    "restore item"));
        nlohmann::json payload = nlohmann::json::object();
        // The same text as the row's updated_at, under a different key.
        payload["restoredAt"] = now;
        TRY(append_op_log_entry(db, "item", item_id, "item.restore", std::move(payload), kPayloadVersion));
        return read_item_back(db, item_id, "restore");
    });
}

}  // namespace marlinde
