/*
 * Runs the three archive operations and turns each result record into JSON text for the page. A
 * failure of the archive call itself goes through one helper, which logs it and shortens it.
 * Export and inspect are a single call each, while import first claims the sync run slot, then
 * replaces the store's data and reads the sync status from the result.
 */
#include "commands/application/backup_steps.hpp"

#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "backup/export.hpp"
#include "backup/import.hpp"
#include "backup/summary.hpp"
#include "commands/application/sync_steps.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"

namespace marlinde::application {
namespace {

// The page is answered with the outermost message; the log keeps every cause.
template <class T>
Result<T> logged(Result<T> result, std::string_view what) {
    if (result) return result;
    log_message(LogLevel::Warn, kBackupLogTarget, std::string(what) + " failed: " + result.error().joined());
    // The kind is copied beside the message, so a caller can still branch on it although the
    // causes are gone.
    return Error(result.error().message(), result.error().kind());
}

}  // namespace

// The user's own calendar day: an evening backup west of UTC is not named after tomorrow.
std::string default_backup_file_name(std::chrono::system_clock::time_point now) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r fills the local struct, so concurrent calls do not share a buffer.
    localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0: 125, 2 and 7 give
    // marlinde-backup-2025-03-07.marlinde.zip.
    return fmt::format("marlinde-backup-{:04}-{:02}-{:02}.marlinde.zip", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday);
}

Result<std::string> execute_export_backup(LocalStore& store, std::string_view output_path) {
    auto result =
        TRY(logged(backup::export_backup_archive(store, std::filesystem::path(output_path)), "backup export"));
    result.output_path = std::string(output_path);
    std::string out;
    backup::serialize_backup_export_result(result, out);
    return out;
}

Result<std::string> execute_inspect_backup(std::string_view input_path) {
    auto summary =
        TRY(logged(backup::inspect_backup_archive_detailed(std::filesystem::path(input_path)), "backup inspect"));
    std::string out;
    backup::serialize_backup_archive_summary(summary, out);
    return out;
}

Result<BackupImportOutcome> execute_import_backup(LocalStore& store, const SharedSyncRunState& slot,
                                                  std::string_view input_path, bool confirm_replace,
                                                  sync::SyncTokenStore& tokens) {
    TRY(claim_sync_run_for_backup_import(*slot, store));
    // From the claim on, the slot is emptied when the step ends, on every path.
    SyncRunGuard guard(slot);
    // Must come before the path is dereferenced below. The slot is already claimed here, so this
    // return relies on the guard.
    if (!store.database_path()) return Error("resolve marlinde database path: the store has no database file");
    backup::BackupImportOptions options;
    // Holds `tokens` by reference, so the token store has to outlive the import.
    options.delete_sync_token = [&tokens](std::string_view user_id) { return tokens.remove(user_id); };
    auto result =
        TRY(logged(backup::import_backup_archive_detailed(store, *store.database_path(),
                                                          std::filesystem::path(input_path), confirm_replace, options),
                   "backup import"));
    std::string result_json;
    backup::serialize_backup_import_result(result, result_json);
    // Read after the import, so that it describes the new data rather than the replaced data.
    auto status = TRY(load_sync_status(store));
    guard.release();
    return BackupImportOutcome{std::move(result_json), std::move(status)};
}

}  // namespace marlinde::application
