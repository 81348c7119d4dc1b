#pragma once
// The backup steps of the desktop program: export, inspection and import of
// a backup archive, each answering its result record as JSON text or the
// outermost message of its error (the whole chain goes to the log). An import
// holds the Cloud Sync run slot for its whole run, so that it never runs
// beside a pass.
#include <chrono>
#include <string>
#include <string_view>

#include "commands/application/sync_run_slot.hpp"
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::application {

// The save dialog's proposed name: "marlinde-backup-", the local date at
// `now` as %Y-%m-%d, ".marlinde.zip".
std::string default_backup_file_name(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The BackupExportResult JSON (`outputPath` exactly as given).
Result<std::string> execute_export_backup(LocalStore& store, std::string_view output_path);
// The BackupArchiveSummary JSON.
Result<std::string> execute_inspect_backup(std::string_view input_path);

struct BackupImportOutcome {
    std::string result_json;  // the BackupImportResult JSON
    SyncStatus status;        // the sync status after the data was replaced
};

// Claims `slot` for the import ("wait for the current Cloud Sync run to
// finish before importing a backup (...)" while a pass holds it), replaces the
// data of `store` (which must have a database file) and frees the slot again
// on every path. The signed-in account's token is removed from `tokens`.
Result<BackupImportOutcome> execute_import_backup(LocalStore& store, const SharedSyncRunState& slot,
                                                  std::string_view input_path, bool confirm_replace,
                                                  sync::SyncTokenStore& tokens);

}  // namespace marlinde::application
