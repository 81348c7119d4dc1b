/*
 * Frames a sync command with log lines: one before the work and one after it. logged_sync_command
 * writes the start line, runs the operation on the calling thread and chooses the success or the
 * failure line from its result. The success line carries the summary of the returned status, the
 * failure line a shortened error text.
 */
#include "commands/application/sync_logging.hpp"

#include <fmt/format.h>

#include "sync/sync_classification.hpp"
#include "sync/sync_log.hpp"

namespace marlinde::application {

std::string sync_status_summary(const SyncStatus& status) {
    return fmt::format(
        "state={} enabled={} signed_in={} region={} pending_count={} last_pulled_server_seq={} "
        "last_sync_at={}",
        status.state, status.enabled, status.signed_in, status.region, status.pending_count,
        status.last_pulled_server_seq, status.last_sync_at.value_or("<none>"));
}

void log_sync_command_succeeded(std::string_view command, const SyncStatus& status) {
    sync::sync_info(fmt::format("Cloud Sync command succeeded command={} {}", command, sync_status_summary(status)));
}

void log_sync_command_started(std::string_view command) {
    sync::sync_info(fmt::format("Cloud Sync command started command={}", command));
}

void log_sync_command_failed(std::string_view command, std::string_view error_text) {
    log_message(
        LogLevel::Error, kSyncLogTarget,
        fmt::format("Cloud Sync command failed command={} error={}", command, sync::shown_sync_message(error_text)));
}

Result<SyncStatus> logged_sync_command(std::string_view command, const std::function<Result<SyncStatus>()>& operation) {
    log_sync_command_started(command);
    auto status = operation();
    if (!status) {
        // Built from the message and kind alone, so the causes end here, both for the log and for
        // the caller. An operation that wants its causes kept has to join them into the message
        // first, as run_cloud_sync_pass does.
        Error outermost(status.error().message(), status.error().kind());
        log_sync_command_failed(command, outermost.message());
        return outermost;
    }
    log_sync_command_succeeded(command, *status);
    return status;
}

}  // namespace marlinde::application
