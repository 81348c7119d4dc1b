#pragma once
// The Cloud Sync steps around the account shared by the desktop commands and
// the CLI (the pass is sync_pass.hpp). Failures answer the outermost message.
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::application {

// The status derived from the stored sync state and the pending journal.
Result<SyncStatus> load_sync_status(LocalStore& store);

// The steps of `sync_pause` and `sync_resume`: the paused flag stored, the
// status answered, each logged as its command.
Result<SyncStatus> execute_sync_pause(LocalStore& store);
Result<SyncStatus> execute_sync_resume(LocalStore& store);
// The step of `sync_sign_out`: the account cleared, then its token entry
// removed (a token that cannot be removed does not keep the account signed
// in). A pass running meanwhile, in this process or another, writes nothing
// more and ends at its next step; the run slot is freed when it has ended.
Result<SyncStatus> execute_sync_sign_out(LocalStore& store, sync::SyncTokenStore& tokens);

}  // namespace marlinde::application
