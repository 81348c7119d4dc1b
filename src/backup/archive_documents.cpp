/*
 * Converts the manifest and the data document to JSON text and back, using two record specs that
 * tie struct members to JSON keys. Writing serializes through the spec and then passes the text to
 * pretty_json; reading parses the bytes straight into a struct. Parsing does not apply the
 * manifest rules: validate_backup_manifest is a separate step for the caller, to be run before the
 * manifest's paths and version are relied on. count_backup_data derives the tallies from the lists
 * themselves.
 */
#include "backup/archive_documents.hpp"

#include <fmt/format.h>

#include "backup/pretty_json.hpp"
#include "core/records/backup_counts_json.hpp"
#include "core/records/item_json.hpp"
#include "core/records/space_type_json.hpp"

namespace marlinde::backup {

std::string serialize_backup_manifest(const BackupArchiveManifest& manifest) {
    return pretty_json(json::write_text(manifest));
}

Result<BackupArchiveManifest> deserialize_backup_manifest(std::string_view bytes) {
    return json::read_text<BackupArchiveManifest>(bytes);
}

// Writes into a buffer reserved in advance, because item bodies can make the document large. One
// item with a 1000-byte body and two assets is estimated at 4096 + 600 + 1000 + 900 = 6596 bytes.
// A wrong estimate affects only speed or memory, since the string still grows as needed.
std::string serialize_backup_data(const BackupArchiveData& data) {
    std::string out;
    // About 600 bytes of members per item beyond its body and assets.
    std::size_t estimate = 4096;
    for (const auto& item : data.items) estimate += 600 + item.body.size() + 450 * item.assets.size();
    out.reserve(estimate);
    json::write(data, out);
    return pretty_json(out);
}

// Does not compare schema_version with kBackupSchemaVersion; the parsed value is handed to the
// caller as it was read.
Result<BackupArchiveData> deserialize_backup_data(std::string_view bytes) {
    return json::read_text<BackupArchiveData>(bytes);
}

// Archived spaces and deleted items are counted in the totals as well: three spaces with one
// archived give spaces 3 and archived_spaces 1. Empty lists leave the tallies at zero.
BackupArchiveCounts count_backup_data(const std::vector<Space>& spaces, const std::vector<ConsumableItem>& items) {
    BackupArchiveCounts counts;
    counts.spaces = spaces.size();
    counts.items = items.size();
    // The comparison adds 1 or 0.
    for (const auto& space : spaces) counts.archived_spaces += space.status == SpaceStatus::Archived;
    for (const auto& item : items) counts.deleted_items += item.status == ItemStatus::Deleted;
    return counts;
}

// Returns the first failure only. The format is checked first, so a foreign document is reported
// as such and not as a version problem.
Result<void> validate_backup_manifest(const BackupArchiveManifest& manifest) {
    if (manifest.format != kBackupFormat)
        return Error(fmt::format("backup archive has unsupported format: {}", manifest.format));
    // Zero is also the member's default. Together with the next check this accepts versions from 1
    // to kBackupFormatVersion.
    if (manifest.format_version == 0) return Error("backup archive format version is invalid");
    if (manifest.format_version > kBackupFormatVersion)
        return Error(
            fmt::format("backup archive format version {} requires a newer Marlinde client", manifest.format_version));
    // Both paths must equal the constants exactly; a manifest cannot move these files elsewhere in
    // the archive.
    if (manifest.data_path != kDataPath) return Error("backup manifest points to unexpected data path");
    if (manifest.sqlite_path != kSqlitePath) return Error("backup manifest points to unexpected sqlite path");
    if (!manifest.plaintext) return Error("encrypted Marlinde backup archives are not supported by this client");
    return ok();
}

// The type_identity argument carries no data; it picks the overload for the record type.
const json::RecordSpec<BackupArchiveManifest>& json_record_spec(std::type_identity<BackupArchiveManifest>) {
    using M = BackupArchiveManifest;
    // Built on the first call and shared by later ones; C++ makes that initialization thread-safe.
    // The key strings are part of the archive format, so changing one breaks the reading of
    // existing backups, while a C++ member can be renamed freely.
    static const json::RecordSpec<M> spec{"BackupArchiveManifest",
                                          {
                                              json::field("format", &M::format),
                                              json::field("formatVersion", &M::format_version),
                                              json::field("createdAt", &M::created_at),
                                              json::field("appVersion", &M::app_version),
                                              json::field("dataPath", &M::data_path),
                                              json::field("sqlitePath", &M::sqlite_path),
                                              json::field("assetsRoot", &M::assets_root),
                                              json::field("notesRoot", &M::notes_root),
                                              json::field("files", &M::files),
                                              json::field("counts", &M::counts),
                                              json::field("plaintext", &M::plaintext),
                                          }};
    return spec;
}

const json::RecordSpec<BackupArchiveData>& json_record_spec(std::type_identity<BackupArchiveData>) {
    using D = BackupArchiveData;
    // spaceTypes is the one field here with a default, so a document without that key still loads,
    // with an empty list.
    static const json::RecordSpec<D> spec{"BackupArchiveData",
                                          {
                                              json::field("schemaVersion", &D::schema_version),
                                              json::field("exportedAt", &D::exported_at),
                                              json::field("appVersion", &D::app_version),
                                              json::field("spaceTypes", &D::space_types, std::vector<SpaceType>{}),
                                              json::field("spaces", &D::spaces),
                                              json::field("items", &D::items),
                                          }};
    return spec;
}

}  // namespace marlinde::backup
