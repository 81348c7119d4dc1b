/*
 * Runs the backup commands: each opens what it needs, calls the backup library and prints the
 * result. A failing step ends the command with its error, so nothing is printed as a result after
 * a failure.
 */
#include "backup/export.hpp"
#include "backup/import.hpp"
#include "bin/marlinde/commands/runners.hpp"
#include "bin/marlinde/commands/printers.hpp"
#include "bin/marlinde/commands/store_open.hpp"
#include "core/profile.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::cli {
namespace {

// The CLI reports a failure with all its causes, so the detailed forms.

Result<void> run_export(const BackupExport& command) {
    auto store = TRY(open_cli_store(command.db));
    auto result = TRY(backup::export_backup_archive(store, command.output));
    return print_backup_export_result(result);
}

Result<void> run_inspect(const BackupInspect& command) {
    auto summary = TRY(backup::inspect_backup_archive_detailed(command.input));
    return print_backup_archive_summary(summary);
}

Result<void> run_import(const BackupImport& command) {
    // Resolved here instead of leaving it to the store opening, because the import needs the path
    // as well as the open store, and both must mean the same database.
    std::filesystem::path database = command.db ? *command.db : TRY(resolve_database_path());
    auto store = TRY(open_cli_store(database));
    backup::BackupImportOptions options;
    // Passed as a callback, so the import determines when it runs and for which user.
    options.delete_sync_token = [](std::string_view user_id) { return sync::delete_sync_token(user_id); };
    auto result =
        TRY(backup::import_backup_archive_detailed(store, database, command.input, command.confirm_replace, options));
    return print_backup_import_result(result);
}

}  // namespace

Result<void> run_backup_command(const BackupCommand& command) {
    if (const auto* export_command = std::get_if<BackupExport>(&command)) return run_export(*export_command);
    if (const auto* inspect = std::get_if<BackupInspect>(&command)) return run_inspect(*inspect);
    // Import is the one alternative left; a fourth added without its own check would make this
    // throw std::bad_variant_access.
    return run_import(std::get<BackupImport>(command));
}

}  // namespace marlinde::cli
