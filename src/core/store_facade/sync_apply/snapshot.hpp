#pragma once
// Applying a full-state snapshot to a new device: every space type, space and
// item of the snapshot is inserted or overwrites the local row of its id, in
// one transaction. No conflict rule, no history, no journal, no cursor move;
// local rows the snapshot lacks stay.
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"

namespace marlinde {

Result<void> apply_sync_snapshot(LocalStore& store, const SyncSnapshot& snapshot);
// A pass's bootstrap: the same, only while `sign_in` lasts, and the device's
// bootstrap recorded in the same transaction.
Result<void> apply_bootstrap_snapshot(LocalStore& store, const SyncSignIn& sign_in, const SyncSnapshot& snapshot);

}  // namespace marlinde
