#pragma once
// Reading a backup archive into verified, decoded data without touching any
// profile: limits, entry names, duplicates, checksums, both documents and
// their checks, and the attachment files staged in a private directory and
// matched against their records both ways.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "backup/archive/zip_reader.hpp"
#include "backup/archive_documents.hpp"
#include "backup/summary.hpp"
#include "backup/temp_directory.hpp"
#include "core/error.hpp"

namespace marlinde::backup {

inline constexpr std::uint64_t kMaxBackupEntries = 50'000;
inline constexpr std::uint64_t kMaxRequiredDocumentBytes = 67'108'864;  // 64 MiB
inline constexpr std::uint64_t kMaxAssetEntryBytes = 26'214'400;        // 25 MiB
inline constexpr std::uint64_t kMaxOtherEntryBytes = 536'870'912;       // 512 MiB
inline constexpr std::uint64_t kMaxBackupTotalBytes = 4'294'967'296;    // 4 GiB

// Where the attachment files of an archive are staged: the system's
// temporary directory, or `fallback_directory` (a profile's data directory)
// when the former lacks the room; neither with room fails before anything is
// written. Without `stage_assets` (an inspection, an export's read-back) the
// files are only measured and hashed as they stream past: nothing is written.
struct StagingOptions {
    std::optional<std::filesystem::path> fallback_directory;
    FreeSpaceProbe free_space = available_disk_space;
    bool stage_assets = true;
};

// One staged attachment file ("asset-{position}") with the size and SHA-256
// of the bytes written to it, taken while they were written (the path is
// empty when the files were not staged).
struct StagedAsset {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::string sha256;
};

// Entry name ("assets/items/...") -> its staged file.
using StagedAssetMap = std::map<std::string, StagedAsset>;

struct StagedBackupAssets {
    TempDirectory directory;  // removed with its files when dropped; none when nothing was staged
    StagedAssetMap files;
};

struct BackupArchiveContents {
    std::string manifest;
    std::string data;
    StagedBackupAssets staged;
    bool has_sqlite_snapshot = false;
};

struct OpenedBackupArchive {
    BackupArchiveData data;
    BackupArchiveSummary summary;
    StagedBackupAssets staged;
};

Result<OpenedBackupArchive> open_backup_archive(const std::filesystem::path& archive_path,
                                                const StagingOptions& staging = {});
Result<BackupArchiveContents> read_backup_archive_entries(const archive::ZipReader& reader,
                                                          const StagingOptions& staging = {});
// Every asset record must have its staged file, of its size and digest (as
// measured while staging: the private file is not read a second time), and
// every staged file its record.
Result<void> check_backup_asset_files(const BackupArchiveData& data, const StagedAssetMap& staged);
Result<void> verify_backup_asset_file(std::string_view relative_path, const std::filesystem::path& file,
                                      std::int64_t expected_size, std::string_view expected_sha256);

}  // namespace marlinde::backup
