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
// written.
struct StagingOptions {
    std::optional<std::filesystem::path> fallback_directory;
    FreeSpaceProbe free_space = available_disk_space;
};

// Entry name ("assets/items/...") -> its staged file ("asset-{position}").
using StagedAssetMap = std::map<std::string, std::filesystem::path>;

struct StagedBackupAssets {
    TempDirectory directory;  // removed with its files when dropped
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
Result<void> check_backup_asset_files(const BackupArchiveData& data, const StagedAssetMap& staged);
Result<void> verify_backup_asset_file(std::string_view relative_path, const std::filesystem::path& file,
                                      std::int64_t expected_size, std::string_view expected_sha256);

}  // namespace marlinde::backup
