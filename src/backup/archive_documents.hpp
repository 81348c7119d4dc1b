#pragma once
// The two JSON documents of a backup archive: the manifest ("manifest.json")
// and the data document ("data/marlinde.json"), with their writers (the
// pretty layout), readers and the manifest checks.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.hpp"
#include "core/json/record_description.hpp"
#include "core/records/backup_counts.hpp"
#include "core/records/item.hpp"
#include "core/records/space.hpp"
#include "core/records/space_type.hpp"

namespace marlinde::backup {

inline constexpr std::string_view kManifestPath = "manifest.json";
inline constexpr std::string_view kDataPath = "data/marlinde.json";
inline constexpr std::string_view kSqlitePath = "data/marlinde.sqlite";
inline constexpr std::string_view kAssetsKeepPath = "assets/.keep";
inline constexpr std::string_view kChecksumsPath = "checksums.sha256";
inline constexpr std::string_view kBackupFormat = "marlinde-backup";
inline constexpr std::uint32_t kBackupFormatVersion = 1;
inline constexpr std::uint32_t kBackupSchemaVersion = 3;

struct BackupArchiveManifest {
    std::string format;
    std::uint32_t format_version = 0;
    std::string created_at;
    std::string app_version;
    std::string data_path;
    std::string sqlite_path;
    std::string assets_root;
    std::string notes_root;
    std::vector<std::string> files;
    BackupArchiveCounts counts;
    bool plaintext = false;

    bool operator==(const BackupArchiveManifest&) const = default;
};

struct BackupArchiveData {
    std::uint32_t schema_version = 0;
    std::string exported_at;
    std::string app_version;
    std::vector<SpaceType> space_types;  // absent in a document: empty
    std::vector<Space> spaces;
    std::vector<ConsumableItem> items;

    bool operator==(const BackupArchiveData&) const = default;
};

std::string serialize_backup_manifest(const BackupArchiveManifest& manifest);
Result<BackupArchiveManifest> deserialize_backup_manifest(std::string_view bytes);
std::string serialize_backup_data(const BackupArchiveData& data);
Result<BackupArchiveData> deserialize_backup_data(std::string_view bytes);

// The four tallies of the data document's lists.
BackupArchiveCounts count_backup_data(const std::vector<Space>& spaces, const std::vector<ConsumableItem>& items);

// format, formatVersion, dataPath, sqlitePath, plaintext, in this order.
Result<void> validate_backup_manifest(const BackupArchiveManifest& manifest);

const json::RecordSpec<BackupArchiveManifest>& json_record_spec(std::type_identity<BackupArchiveManifest>);
const json::RecordSpec<BackupArchiveData>& json_record_spec(std::type_identity<BackupArchiveData>);

}  // namespace marlinde::backup
