#pragma once
// The Cloud Sync steps shared by the desktop commands and the CLI. Failures
// are plain texts: a pass's error with every cause joined by ": " (the form
// the classification reads), a failure to read the stored state as its
// outermost message.
#include <functional>
#include <memory>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "sync/backend_config.hpp"
#include "sync/sync_backend.hpp"
#include "sync/sync_session.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::app {

// The status derived from the stored sync state and the pending journal.
Result<SyncStatus> load_sync_status(LocalStore& store);

// What a pass reaches outside the store: the programs use the Secret Service,
// the HTTP backend and the authentication service; tests put fakes here.
struct CloudSyncServices {
    sync::SyncTokenStore& tokens;
    std::function<Result<std::unique_ptr<sync::SyncBackend>>(const sync::SyncBackendConfig&, std::string token)>
        make_backend;
    std::function<std::unique_ptr<sync::SyncSessionRefresher>(const sync::SyncBackendConfig&)> make_refresher;
};

// Needs a backend configuration and a signed-in account; loads the access
// token and runs one pass; a pass refused as unauthorized refreshes the
// session once and, still signed in, runs again with the new token (signed
// out, the status of the refresh is the result). Stores no classified state.
Result<SyncStatus> run_cloud_sync_now(LocalStore& store, const CloudSyncServices& services);
Result<SyncStatus> run_cloud_sync_now(LocalStore& store);

// The step of `sync_run_once`: logs its start, failure or success around run_cloud_sync_now.
Result<SyncStatus> execute_sync_run_once(LocalStore& store);

// The steps of `sync_pause` and `sync_resume`: the paused flag stored, the
// status answered, each logged as its command.
Result<SyncStatus> execute_sync_pause(LocalStore& store);
Result<SyncStatus> execute_sync_resume(LocalStore& store);
// The step of `sync_sign_out`: the account's token entry removed (a token
// that cannot be removed does not keep the account signed in) and the
// account cleared. Neither stops a running pass nor frees the run slot.
Result<SyncStatus> execute_sync_sign_out(LocalStore& store, sync::SyncTokenStore& tokens);

}  // namespace marlinde::app
