#pragma once
// The changes that wait on this device for their attachment files
// (core/store_facade/sync_apply/waiting_events.hpp), asked for again once a
// pass.
#include "core/error.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

// Fetches the files of the items whose next ask is due into the waiting
// staging folder and applies what can be applied now, each item's changes in
// the order they came, up to the first whose file has still not come. A
// pass whose sign-in ended stops before its next download.
Result<void> retry_waiting_changes(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                   const SyncBootstrapResponse& reply);

}  // namespace marlinde::sync
