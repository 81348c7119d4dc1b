#pragma once
// Writing a whole profile to a backup archive: a database snapshot, the data
// document read from it, the verified attachment files and one note per
// item, written to a temporary archive beside the target, read back with the
// full reader, and only then moved onto the target.
#include <filesystem>
#include <vector>

#include "backup/archive_reader.hpp"
#include "backup/archive_writer.hpp"
#include "backup/summary.hpp"
#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde::backup {

// The error is the outermost message alone, as the backup commands hand it on.
Result<BackupExportResult> create_backup_archive(LocalStore& store, const std::filesystem::path& output,
                                                 const StagingOptions& staging = {});
// The same with the full error chain.
Result<BackupExportResult> export_backup_archive(LocalStore& store, const std::filesystem::path& output,
                                                 const StagingOptions& staging = {});

// Refuses an output that is the store's database file or one of its -wal,
// -shm and -journal files, however the path is written.
Result<void> check_backup_output_path(const LocalStore& store, const std::filesystem::path& output);
// Absolute, with "." and ".." and links resolved; for a path that does not
// exist, its resolved parent joined with its last component.
Result<std::filesystem::path> resolve_comparable_path(const std::filesystem::path& path);
// One File entry per attachment, each checked against its record first.
Result<std::vector<BackupArchiveEntry>> collect_backup_asset_entries(const LocalStore& store,
                                                                     const std::vector<ConsumableItem>& items);

}  // namespace marlinde::backup
