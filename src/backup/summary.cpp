/*
 * Condenses an archive's manifest and data into one summary, and writes that summary as JSON,
 * alone or inside an export or import result. The serializers hand a whole record to json::write.
 * The json_record_spec overloads pair each JSON key with the member that holds its value, so a new
 * member needs a line there as well as in its struct.
 */
#include "backup/summary.hpp"

namespace marlinde::backup {

BackupArchiveSummary summarize_backup_archive(const BackupArchiveManifest& manifest, const BackupArchiveData& data,
                                              bool has_sqlite_snapshot) {
    // Counting needs both lists, the spaces and the items; one call gives the four counts copied
    // below.
    auto counts = count_backup_data(data.spaces, data.items);
    BackupArchiveSummary summary;
    summary.format_version = manifest.format_version;
    summary.schema_version = data.schema_version;
    summary.exported_at = data.exported_at;
    summary.app_version = data.app_version;
    summary.space_count = counts.spaces;
    summary.archived_space_count = counts.archived_spaces;
    summary.item_count = counts.items;
    summary.deleted_item_count = counts.deleted_items;
    // Whether there is a snapshot is the caller's knowledge: it is neither derived from the
    // manifest's paths nor looked up here.
    summary.has_sqlite_snapshot = has_sqlite_snapshot;
    summary.plaintext = manifest.plaintext;
    return summary;
}

void serialize_backup_archive_summary(const BackupArchiveSummary& summary, std::string& out) {
    json::write(summary, out);
}

void serialize_backup_export_result(const BackupExportResult& result, std::string& out) { json::write(result, out); }

void serialize_backup_import_result(const BackupImportResult& result, std::string& out) { json::write(result, out); }

// The argument carries no data. Its type alone picks the overload, since functions cannot be
// overloaded by return type.
const json::RecordSpec<BackupArchiveSummary>& json_record_spec(std::type_identity<BackupArchiveSummary>) {
    using S = BackupArchiveSummary;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The strings are the output format: a member can be renamed freely, a key cannot
    // without changing the JSON.
    static const json::RecordSpec<S> spec{"BackupArchiveSummary",
                                          {
                                              json::field("formatVersion", &S::format_version),
                                              json::field("schemaVersion", &S::schema_version),
                                              json::field("exportedAt", &S::exported_at),
                                              json::field("appVersion", &S::app_version),
                                              json::field("spaceCount", &S::space_count),
                                              json::field("archivedSpaceCount", &S::archived_space_count),
                                              json::field("itemCount", &S::item_count),
                                              json::field("deletedItemCount", &S::deleted_item_count),
                                              json::field("hasSqliteSnapshot", &S::has_sqlite_snapshot),
                                              json::field("plaintext", &S::plaintext),
                                          }};
    return spec;
}

const json::RecordSpec<BackupExportResult>& json_record_spec(std::type_identity<BackupExportResult>) {
    using R = BackupExportResult;
    // The summary is a nested record here, so a changed key in its own description also changes
    // this result.
    static const json::RecordSpec<R> spec{"BackupExportResult",
                                          {
                                              json::field("outputPath", &R::output_path),
                                              json::field("summary", &R::summary),
                                          }};
    return spec;
}

const json::RecordSpec<BackupImportResult>& json_record_spec(std::type_identity<BackupImportResult>) {
    using R = BackupImportResult;
    // Both paths are plain strings, so one that was not set is empty rather than absent.
    static const json::RecordSpec<R> spec{"BackupImportResult",
                                          {
                                              json::field("inputPath", &R::input_path),
                                              json::field("rollbackPath", &R::rollback_path),
                                              json::field("summary", &R::summary),
                                          }};
    return spec;
}

}  // namespace marlinde::backup
