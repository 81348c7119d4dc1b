#include "desktop_commands/dispatch/database_notice.hpp"

#include "core/assets/asset_write_guard.hpp"
#include "core/records/sync_records.hpp"

namespace marlinde::desktop_commands {

Result<std::unique_ptr<DatabaseWatch>> watch_profile_database(const std::shared_ptr<AppHandle>& app) {
    const auto& path = app->state().app->store->database_path();
    if (!path || is_special_database_path(*path)) return std::unique_ptr<DatabaseWatch>();
    return DatabaseWatch::start(*path, [app] {
        SyncStatus status;
        status.state = "error";
        status.message = std::string(kDatabaseChangedOnDiskMessage);
        emit_sync_status_changed(app->events(), status);
    });
}

}  // namespace marlinde::desktop_commands
