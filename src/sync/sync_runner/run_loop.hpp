#pragma once
// One Cloud Sync pass: register the device, seed or upload the first
// snapshot, push the pending journal after its files, pull and apply the
// vault's events after theirs, acknowledge, and record the success. Blocking;
// every failure ends the pass with its causes. Keeping to one pass at a time
// is the caller's task. A pass also removes the staging folders that killed
// passes left.
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

Result<SyncStatus> run_sync_once(LocalStore& store, SyncBackend& backend);

}  // namespace marlinde::sync
