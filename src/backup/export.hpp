#pragma once
// Writing a whole profile to a backup archive: a database snapshot, the data
// document read from it, the verified attachment files and one note per
// item, written to a temporary archive beside the target, read back with the
// full reader (which measures the attachment files and writes none), and only
// then moved onto the target. The disk it needs beyond the archive is the
// database snapshot's.
#include <filesystem>
#include <functional>
#include <vector>

#include "backup/archive_reader.hpp"
#include "backup/archive_writer.hpp"
#include "backup/summary.hpp"
#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde::backup {

// The moments after each step of an export that leaves a file behind, in
// order; a test ends the process at one to stand for a crash there.
enum class ExportCheckpoint {
    SnapshotTaken,   // the workspace holds the database snapshot
    ArchiveWriting,  // libzip's file beside the temporary archive holds every entry but the checksums
    ArchiveWritten,  // the temporary archive is complete
    ArchiveChecked,  // the temporary archive was read back, not yet moved
};

struct BackupExportOptions {
    // Tests only: called at each checkpoint.
    std::function<void(ExportCheckpoint)> checkpoint;
};

// The error is the outermost message alone, as the backup commands hand it on.
Result<BackupExportResult> create_backup_archive(LocalStore& store, const std::filesystem::path& output,
                                                 const BackupExportOptions& options = {});
// The same with the full error chain.
Result<BackupExportResult> export_backup_archive(LocalStore& store, const std::filesystem::path& output,
                                                 const BackupExportOptions& options = {});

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
