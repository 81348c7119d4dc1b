#pragma once
// The store's side of a pulled attachment: whether its record is new, taken
// by another item, or here already, and whether its file can be put in place.
// Shared by the events and the snapshot, which refuse what fails here (an
// event as a whole, a snapshot the one attachment).
#include "core/error.hpp"
#include "core/records/item_asset.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"

namespace marlinde {

// True when a row holds exactly this record: the change arrives again (after
// a snapshot, say) and there is nothing to add. Another row with its id or
// path keeps what it has: the attachment is refused (ErrorKind::BadSyncEvent).
Result<bool> is_already_attached(DbLock& db, const ItemAsset& asset);
// True when the file is staged and must be placed, false when it is in place;
// ErrorKind::AwaitingFile when it has not come right (its change waits), and
// refused (ErrorKind::BadSyncEvent) when another file stands at its place.
Result<bool> needs_placing(PulledAssetFiles& files, const ItemAsset& asset);

}  // namespace marlinde
