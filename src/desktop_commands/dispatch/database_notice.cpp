/*
 * Ties a watch on the store's database file to a sync status event for the window.
 */
#include "desktop_commands/dispatch/database_notice.hpp"

#include "core/database_file/open_files.hpp"
#include "core/records/sync_records.hpp"

namespace marlinde::desktop_commands {

Result<std::unique_ptr<DatabaseWatch>> watch_profile_database(const std::shared_ptr<AppHandle>& app) {
    const auto& path = app->state().app->store->database_path();
    // A null watch counts as success here, so callers must test the pointer as well as the Result.
    if (!path) return std::unique_ptr<DatabaseWatch>();
    return DatabaseWatch::start(*path, [app] {
        SyncStatus status;
        status.state = "error";
        status.message = std::string(database_file::kDatabaseMovedMessage);
        emit_sync_status_changed(app->events(), status);
    });
}

}  // namespace marlinde::desktop_commands
