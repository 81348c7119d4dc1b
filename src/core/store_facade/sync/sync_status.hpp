#pragma once
// The sync status shown to the user, derived from the stored state and the
// number of journal entries still waiting to be pushed.
#include <cstdint>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"

namespace marlinde {

// A stored state other than "syncing" wins, with its stored message or the
// state's default text; otherwise the state is computed ("pending" also while
// more changes wait on the server) and the message is the default, followed
// by how many pulled changes were refused and how many wait for their files.
SyncStatus derive_sync_status(const SyncState& state, std::int64_t pending_count, std::int64_t waiting_count = 0);
// The state and the counts are read under separate holds of the lock.
Result<SyncStatus> get_sync_status(LocalStore& store);
// The status kept while a run is in progress; writes nothing.
Result<SyncStatus> syncing_sync_status(LocalStore& store);

}  // namespace marlinde
