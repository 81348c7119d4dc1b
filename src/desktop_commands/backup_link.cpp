/*
 * Turns the backup calls into JSON answers for the commands. Each function makes a filesystem path
 * of the text it is given, runs one backup operation and serializes the result record. TRY returns
 * a failed operation's error straight to the caller, so a failure yields no JSON at all.
 */
#include "desktop_commands/backup_link.hpp"

#include "backup/export.hpp"
#include "backup/import.hpp"
#include "backup/summary.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::desktop {

Result<std::string> export_backup_archive_json(LocalStore& store, std::string_view output_path) {
    auto result = TRY(backup::create_backup_archive(store, std::filesystem::path(output_path)));
    // Puts back the caller's own spelling, so the JSON does not depend on how the path was
    // rewritten on its way through std::filesystem::path.
    result.output_path = std::string(output_path);
    std::string out;
    backup::serialize_backup_export_result(result, out);
    return out;
}

Result<std::string> inspect_backup_archive_json(std::string_view input_path) {
    auto summary = TRY(backup::inspect_backup_archive(std::filesystem::path(input_path)));
    std::string out;
    backup::serialize_backup_archive_summary(summary, out);
    return out;
}

Result<std::string> import_backup_archive_json(LocalStore& store, const std::filesystem::path& database_path,
                                               std::string_view input_path, bool confirm_replace) {
    backup::BackupImportOptions options;
    // The token removal is handed to the import as a function in its options; confirm_replace is
    // likewise passed on without being checked here.
    options.delete_sync_token = sync::delete_sync_token;
    auto result = TRY(backup::import_backup_archive(store, database_path, std::filesystem::path(input_path),
                                                    confirm_replace, options));
    std::string out;
    backup::serialize_backup_import_result(result, out);
    return out;
}

}  // namespace marlinde::desktop
