#pragma once
// Pushing the journal's pending entries, after their files, in one request.
#include <cstdint>
#include <optional>

#include "core/error.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

struct PushedEvents {
    // The pull target: the reply's latest server sequence, raised to the
    // highest acknowledged one.
    std::int64_t target = 0;
    std::optional<std::int64_t> highest_ack;  // none when nothing was acknowledged
};

// Unacknowledged entries stay pending, and so do all of them when the pass's
// sign-in ended before they could be marked.
Result<PushedEvents> push_local_events(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                       const SyncBootstrapResponse& reply);

}  // namespace marlinde::sync
