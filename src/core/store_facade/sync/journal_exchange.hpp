#pragma once
// How the local operation journal leaves the device: the pending entries as
// sync events, oldest first, and the marking of acknowledged entries.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"

namespace marlinde {

// Every pending entry in (created_at, rowid) order, so entries written in the
// same clock tick keep the order in which they were written. No paging.
Result<std::vector<SyncEvent>> list_pending_sync_events(LocalStore& store);
// The number of events list_pending_sync_events would return, or its error,
// without building the events.
Result<std::int64_t> count_pending_sync_events(LocalStore& store);
// One transaction, only while `sign_in` lasts; unknown client op ids are
// ignored, a repeated one takes the values of its last acknowledgement.
Result<void> mark_sync_events_pushed(LocalStore& store, const SyncSignIn& sign_in,
                                     const std::vector<SyncPushAck>& acks);
// The server acknowledged entries with sequences above its latest: its
// fault. Such entries are set to `latest` (one transaction, while `sign_in`
// lasts), so that the conflict rule never lets a later change of another
// device lose to a number the server never gave out; returns the highest
// sequence that was set back, none when no entry lay above `latest`.
Result<std::optional<std::int64_t>> settle_acknowledged_server_seqs(LocalStore& store, const SyncSignIn& sign_in,
                                                                    std::int64_t latest);

}  // namespace marlinde
