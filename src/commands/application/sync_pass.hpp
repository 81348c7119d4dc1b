#pragma once
// One Cloud Sync pass, the step that the CLI's `sync run-once`, the sync
// commands and the automatic sync thread all run. Failures are plain texts: a
// pass's error with every cause joined by ": " (the form the classification
// reads), a failure to read the stored state as its outermost message.
#include <string_view>

#include "commands/application/cloud_sync_services.hpp"
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"

namespace marlinde::application {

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
// A failure's text comes shortened as a status would show it.
Result<SyncStatus> execute_sync_pass(LocalStore& store, const CloudSyncServices& services, std::string_view command);

}  // namespace marlinde::application
