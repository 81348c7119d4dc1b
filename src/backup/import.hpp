#pragma once
// Inspecting a backup archive, and replacing a profile's whole data with an
// archive's behind a rollback snapshot that stays beside the database.
#include <filesystem>
#include <functional>
#include <string_view>

#include "backup/archive_reader.hpp"
#include "backup/summary.hpp"
#include "backup/temp_directory.hpp"
#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde::backup {

// Deletes the Cloud Sync token entry of a user from the credential store.
// Backups do not know the token store; the program that runs an import
// passes it in. A failure is ignored by the import.
using SyncTokenDeleter = std::function<Result<void>(std::string_view user_id)>;

// Points inside an import where a test can make the step fail.
enum class ImportFaultPoint {
    StageAssets,
    MoveStagedAssets,
    MoveBackPreviousAssets,
    RestoreDatabase,
    OrphanCleanup,
    ThumbnailCleanup
};

// The moments after each step of an import that changes something on disk,
// in order; a test ends the process at one to stand for a crash there.
enum class ImportCheckpoint {
    ArchiveRead,      // the archive's files staged in the temporary directory
    RollbackTaken,    // the rollback snapshot written
    AssetsStaged,     // the files staged beside the profile
    IntentWritten,    // the intent file written, the replacement not begun
    Replaced,         // the replacement committed, the files not swapped
    PreviousParked,   // the profile's attachment folder moved aside
    Activated,        // the archive's folder in place, the previous one still parked
    PreviousRemoved,  // the previous folder removed
    IntentCleared,    // the intent's id gone from the database, its file not yet
};

struct BackupImportOptions {
    SyncTokenDeleter delete_sync_token;  // empty: no token entry is deleted
    FreeSpaceProbe free_space = available_disk_space;
    // Tests only: a failure returned here stands for the step's own failure.
    std::function<Result<void>(ImportFaultPoint)> inject_fault;
    // Tests only: called at each checkpoint.
    std::function<void(ImportCheckpoint)> checkpoint;
};

// The profile's attachment files copied (or moved) out of the reader's
// staging into a staging directory of the data directory, ready to be
// renamed into place.
struct StagedProfileAssets {
    TempDirectory directory;
    std::filesystem::path assets_items;  // "<staging>/assets/items"
};

// Errors are the outermost message alone, as the backup commands hand them on.
Result<BackupImportResult> import_backup_archive(LocalStore& store, const std::filesystem::path& database_path,
                                                 const std::filesystem::path& input, bool confirm_replace,
                                                 const BackupImportOptions& options = {});
Result<BackupArchiveSummary> inspect_backup_archive(const std::filesystem::path& input);
// The same two with the full error chain.
Result<BackupImportResult> import_backup_archive_detailed(LocalStore& store, const std::filesystem::path& database_path,
                                                          const std::filesystem::path& input, bool confirm_replace,
                                                          const BackupImportOptions& options = {});
Result<BackupArchiveSummary> inspect_backup_archive_detailed(const std::filesystem::path& input);

// Moves the staged files when they lie on the profile's file system (and
// `allow_move`), else copies them after checking for room.
Result<StagedProfileAssets> stage_backup_assets(const LocalStore& store, const StagedAssetMap& staged,
                                                const FreeSpaceProbe& free_space = available_disk_space,
                                                bool allow_move = true);
// Parks the profile's "assets/items" in the staging directory and renames
// the staged one into its place; on failure moves the parked folder back.
// When that fails too, the parked folder stays where it is (the error says
// where) and is never removed. The staging directory is the caller's to keep
// or drop.
Result<void> activate_staged_backup_assets(const LocalStore& store, const StagedProfileAssets& staged,
                                           const BackupImportOptions& options = {});
// "{database directory}/marlinde.rollback-{%Y%m%d-%H%M%S UTC}-{uuid}.sqlite"; touches no file.
std::filesystem::path rollback_snapshot_path(const std::filesystem::path& database_path);

}  // namespace marlinde::backup
