#pragma once
// What the backup commands take from the backup archives: export, inspection
// and import, each answering its result record as JSON text or the outermost
// message of its error. In a build without backups they fail with a clear text.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde::desktop {

// The save dialog's proposed name: "marlinde-backup-", the UTC date as
// %Y-%m-%d, ".marlinde.zip".
std::string default_backup_file_name();

// The BackupExportResult JSON (`outputPath` exactly as given).
Result<std::string> export_backup_archive_json(LocalStore& store, std::string_view output_path);
// The BackupArchiveSummary JSON.
Result<std::string> inspect_backup_archive_json(std::string_view input_path);
// The BackupImportResult JSON, after the data has been replaced.
Result<std::string> import_backup_archive_json(LocalStore& store, const std::filesystem::path& database_path,
                                               std::string_view input_path, bool confirm_replace);

}  // namespace marlinde::desktop
