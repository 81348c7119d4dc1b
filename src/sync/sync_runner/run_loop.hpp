#pragma once
// One Cloud Sync pass: register the device, ask again for the files of the
// changes that wait for theirs, seed or upload the first snapshot, push the
// pending journal after its files, pull and apply the vault's events after
// theirs, acknowledge, and record the success ("pending" when the pass
// stopped at its bound of pages short of the server's latest). Blocking;
// every failure ends the pass with its causes, and so does an acknowledgement
// above the server's latest (the server's fault). Keeping to one pass at a
// time is the caller's task.
//
// The pass carries the sign-in it began with: once the user signs out, or in
// anew, it writes nothing more and fails with "Cloud Sync was signed out
// during the run" (ErrorKind::SignInChanged). It also removes the staging
// folders that killed passes left.
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

Result<SyncStatus> run_sync_once(LocalStore& store, SyncBackend& backend);
// The same for a pass that began earlier, with `sign_in`: it fails at once
// when that sign-in is no longer the stored one.
Result<SyncStatus> run_sync_once(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in);

}  // namespace marlinde::sync
