#pragma once
// A device's first full state: the vault's snapshot applied, or the local
// data uploaded as the vault's first snapshot when it has none.
#include "core/error.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

// Does nothing unless `first_pass` (no device id was stored before the pass,
// or the device's bootstrap is still pending). The bootstrap counts as done
// only once the snapshot was applied or uploaded; until then every pass
// repeats it.
Result<void> bootstrap_sync_snapshot(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                     const SyncBootstrapResponse& reply, bool first_pass);

}  // namespace marlinde::sync
