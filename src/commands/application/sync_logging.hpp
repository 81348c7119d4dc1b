#pragma once
// The log lines of the sync commands, under "marlinde_desktop::sync".
#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"

namespace marlinde::application {

// "state={} enabled={} signed_in={} region={} pending_count={}
// last_pulled_server_seq={} last_sync_at={}" ("<none>" without a last sync).
std::string sync_status_summary(const SyncStatus& status);
// Info: "Cloud Sync command succeeded command={} {summary}".
void log_sync_command_succeeded(std::string_view command, const SyncStatus& status);
void log_sync_command_started(std::string_view command);
// The error text shortened as the status shows it.
void log_sync_command_failed(std::string_view command, std::string_view error_text);

// The frame of a sync command's step: the start line, then the success or the
// failure line around `operation`; a failure answers its outermost message,
// whole, for the classification to read.
Result<SyncStatus> logged_sync_command(std::string_view command, const std::function<Result<SyncStatus>()>& operation);

}  // namespace marlinde::application
