#pragma once
// Applying a full-state snapshot to a new device: every space type, space and
// item of the snapshot is inserted or overwrites the local row of its id, in
// one transaction. No conflict rule, no history, no journal, no cursor move;
// local rows the snapshot lacks stay.
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"

namespace marlinde {

Result<void> apply_sync_snapshot(LocalStore& store, const SyncSnapshot& snapshot);

}  // namespace marlinde
