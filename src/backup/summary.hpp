#pragma once
// What the backup operations report: the summary of an archive and the
// results of an export and an import, written as compact JSON objects.
#include <cstdint>
#include <string>
#include <type_traits>

#include "backup/archive_documents.hpp"
#include "core/json/record_description.hpp"

namespace marlinde::backup {

struct BackupArchiveSummary {
    std::uint32_t format_version = 0;
    std::uint32_t schema_version = 0;
    std::string exported_at;
    std::string app_version;
    std::uint64_t space_count = 0;
    std::uint64_t archived_space_count = 0;
    std::uint64_t item_count = 0;
    std::uint64_t deleted_item_count = 0;
    bool has_sqlite_snapshot = false;
    bool plaintext = false;

    bool operator==(const BackupArchiveSummary&) const = default;
};

struct BackupExportResult {
    std::string output_path;
    BackupArchiveSummary summary;
};

struct BackupImportResult {
    std::string input_path;
    std::string rollback_path;
    BackupArchiveSummary summary;
};

// formatVersion and plaintext from the manifest; the rest from the data
// document, counted afresh (never from the manifest's counts).
BackupArchiveSummary summarize_backup_archive(const BackupArchiveManifest& manifest, const BackupArchiveData& data,
                                              bool has_sqlite_snapshot);

void serialize_backup_archive_summary(const BackupArchiveSummary& summary, std::string& out);
void serialize_backup_export_result(const BackupExportResult& result, std::string& out);
void serialize_backup_import_result(const BackupImportResult& result, std::string& out);

const json::RecordSpec<BackupArchiveSummary>& json_record_spec(std::type_identity<BackupArchiveSummary>);
const json::RecordSpec<BackupExportResult>& json_record_spec(std::type_identity<BackupExportResult>);
const json::RecordSpec<BackupImportResult>& json_record_spec(std::type_identity<BackupImportResult>);

}  // namespace marlinde::backup
