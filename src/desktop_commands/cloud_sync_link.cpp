/*
 * Stands in for the Cloud Sync client in a build without it: a pass fails with a fixed text, a
 * token removal succeeds with nothing done, and there is no API base. The error handling around a
 * pass step is real and works with whichever step it is given.
 */
#include "desktop_commands/cloud_sync_link.hpp"

#include "core/store_facade/sync/sync_state.hpp"

namespace marlinde::desktop {

Result<SyncStatus> run_cloud_sync_pass(LocalStore&) {
    return Error("Cloud Sync is not available in this build");
}

// Three outcomes: the step's own status, the stored error status, or, if storing fails too, an
// unstored one that joins both texts, such as "offline; disk full".
SyncStatus run_sync_and_classify(LocalStore& store, const std::function<Result<SyncStatus>(LocalStore&)>& step) {
    auto status = step(store);
    if (status) return std::move(*status);
    std::string text = status.error().message();
    auto stored = set_sync_state_message(store, "error", text);
    if (stored) return std::move(*stored);
    return fallback_error_sync_status(text + "; " + stored.error().joined());
}

SyncStatus fallback_error_sync_status(std::string message) {
    SyncStatus status;
    status.state = "error";
    status.message = std::move(message);
    return status;
}

Result<void> delete_sync_token_of(std::string_view) { return ok(); }

Result<std::optional<std::string>> feedback_backend_api_base() { return std::optional<std::string>(); }

}  // namespace marlinde::desktop
