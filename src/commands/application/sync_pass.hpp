#pragma once
// One Cloud Sync pass, the step that the CLI's `sync run-once`, the sync
// commands and the automatic sync thread all run. Failures are plain texts: a
// pass's error with every cause joined by ": " (the form the classification
// reads), a failure to read the stored state as its outermost message.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "sync/backend_config.hpp"
#include "sync/sync_backend.hpp"
#include "sync/sync_session.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::app {

// What a pass reaches outside the store: the programs use the Secret Service,
// the HTTP backend and the authentication service; tests put fakes here.
struct CloudSyncServices {
    sync::SyncTokenStore& tokens;
    std::function<Result<std::unique_ptr<sync::SyncBackend>>(const sync::SyncBackendConfig&, std::string token)>
        make_backend;
    std::function<std::unique_ptr<sync::SyncSessionRefresher>(const sync::SyncBackendConfig&)> make_refresher;
};

// The programs' services: the Secret Service's tokens, the backend over
// HTTP and the authentication service of the backend.
CloudSyncServices process_cloud_sync_services();

// "sign in before running Cloud Sync" unless an account is signed in; a
// state that cannot be read fails with its outermost message.
Result<void> check_signed_in(LocalStore& store);

// A pass for an account whose sign-in was checked: needs a backend
// configuration, loads the access token and runs one pass; a pass refused as
// unauthorized refreshes the session once and, still signed in, runs again
// with the new token (signed out, the status of the refresh is the result).
// Stores no classified state.
Result<SyncStatus> run_cloud_sync_pass(LocalStore& store, const CloudSyncServices& services);

// The step of a pass, logged as `command`: the sign-in checked first (so a
// build without a backend still asks to sign in), then run_cloud_sync_pass.
Result<SyncStatus> execute_sync_pass(LocalStore& store, const CloudSyncServices& services, std::string_view command);

}  // namespace marlinde::app
