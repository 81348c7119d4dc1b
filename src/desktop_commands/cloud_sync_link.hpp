#pragma once
// What the desktop commands take from the Cloud Sync client: one pass, the
// removal of a signed-out user's tokens, and the backend's API base for
// feedback. In a build without the client the pass fails with a clear text.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"

namespace marlinde::desktop {

// One Cloud Sync pass with the refresh-and-rerun (run_cloud_sync_now): a
// signed-in account, the backend configuration, the access token, one run.
Result<SyncStatus> run_cloud_sync_pass(LocalStore& store);
// Runs a pass step; a failure is classified, stored as the sync state and
// its status returned. Never fails.
SyncStatus run_sync_and_classify(LocalStore& store, const std::function<Result<SyncStatus>(LocalStore&)>& step);
// A status that is not stored: signed out, disabled, state "error", `message`.
SyncStatus fallback_error_sync_status(std::string message);
// Deletes the user's token entry from the credential store.
Result<void> delete_sync_token_of(std::string_view user_id);
// The Cloud Sync backend's API base URL of this build and profile, if any.
Result<std::optional<std::string>> feedback_backend_api_base();

}  // namespace marlinde::desktop
