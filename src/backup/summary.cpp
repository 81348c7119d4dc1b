#include "backup/summary.hpp"

#include "core/json/json_text.hpp"

namespace marlinde::backup {

BackupArchiveSummary summarize_backup_archive(const BackupArchiveManifest& manifest, const BackupArchiveData& data,
                                              bool has_sqlite_snapshot) {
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
    summary.has_sqlite_snapshot = has_sqlite_snapshot;
    summary.plaintext = manifest.plaintext;
    return summary;
}

void serialize_backup_archive_summary(const BackupArchiveSummary& summary, std::string& out) {
    JsonObjectWriter record(out);
    record.unsigned_integer("formatVersion", summary.format_version);
    record.unsigned_integer("schemaVersion", summary.schema_version);
    record.string("exportedAt", summary.exported_at);
    record.string("appVersion", summary.app_version);
    record.unsigned_integer("spaceCount", summary.space_count);
    record.unsigned_integer("archivedSpaceCount", summary.archived_space_count);
    record.unsigned_integer("itemCount", summary.item_count);
    record.unsigned_integer("deletedItemCount", summary.deleted_item_count);
    record.boolean("hasSqliteSnapshot", summary.has_sqlite_snapshot);
    record.boolean("plaintext", summary.plaintext);
    record.close();
}

void serialize_backup_export_result(const BackupExportResult& result, std::string& out) {
    JsonObjectWriter record(out);
    record.string("outputPath", result.output_path);
    serialize_backup_archive_summary(result.summary, record.member("summary"));
    record.close();
}

void serialize_backup_import_result(const BackupImportResult& result, std::string& out) {
    JsonObjectWriter record(out);
    record.string("inputPath", result.input_path);
    record.string("rollbackPath", result.rollback_path);
    serialize_backup_archive_summary(result.summary, record.member("summary"));
    record.close();
}

}  // namespace marlinde::backup
