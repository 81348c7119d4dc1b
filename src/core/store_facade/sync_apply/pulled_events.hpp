#pragma once
// Applying one page of events pulled from the sync backend: all of them and
// the new pull cursor in one transaction, or nothing. Applied changes are
// never journalled; this device's own events coming back, and events at or
// below the stored cursor (applied with an earlier page), are skipped.
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/journal.hpp"  // kPayloadVersion, the newest version applied
#include "core/records/item_asset.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"

namespace marlinde {

// An event at or below the stored cursor: applied with an earlier page
// already. A page the server sends again, or one that goes back, must not
// undo what came after it.
inline bool is_replayed_sync_event(const SyncEvent& event, std::int64_t cursor) {
    return event.server_seq && *event.server_seq <= cursor;
}

// Returns the new cursor: the larger of the stored one and every server
// sequence of the page; it is stored in the same transaction.
Result<std::int64_t> apply_sync_events(LocalStore& store, const std::vector<SyncEvent>& events);
// The same for a pass: nothing is written unless `sign_in` still lasts.
Result<std::int64_t> apply_sync_events(LocalStore& store, const SyncSignIn& sign_in,
                                       const std::vector<SyncEvent>& events);
// Inserts the space type of a "space_type.create" event, whose parsed payload
// is `payload`, unless its id exists.
Result<void> upsert_space_type_from_payload(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
// The payload's "assets" list; empty when the payload has none.
Result<std::vector<ItemAsset>> decode_item_asset_payload(const nlohmann::json& payload);

}  // namespace marlinde
