#pragma once
// Pushing the journal's pending entries, after their files, in one request.
#include <cstdint>

#include "core/error.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

// Returns the pull target: the reply's latest server sequence, raised to the
// highest acknowledged one. Unacknowledged entries stay pending, and so do
// all of them when the pass's sign-in ended before they could be marked.
Result<std::int64_t> push_local_events(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                       const SyncBootstrapResponse& reply);

}  // namespace marlinde::sync
