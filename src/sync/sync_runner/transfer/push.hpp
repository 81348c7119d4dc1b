#pragma once
// Pushing the journal's pending entries, after their files, in one request.
#include <cstdint>

#include "core/error.hpp"
#include "core/store.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

// Returns the pull target: the reply's latest server sequence, raised to the
// highest acknowledged one. Unacknowledged entries stay pending.
Result<std::int64_t> push_local_events(LocalStore& store, SyncBackend& backend, const SyncBootstrapResponse& reply);

}  // namespace marlinde::sync
