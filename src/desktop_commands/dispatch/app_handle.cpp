/*
 * Wires the application handle to the real program: its settings, its members and the parts of a
 * background sync pass. Settings and sync steps are stored as functions, so opening a store or
 * finding the install target happens when they are called, not when they are set up.
 */
#include "desktop_commands/dispatch/app_handle.hpp"

#include "commands/application/sync_pass.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "desktop_services/updates/appimage_install.hpp"

namespace marlinde::desktop_commands {

DesktopSettings process_desktop_settings() {
    DesktopSettings settings;
    settings.updater = updates::build_updater_settings();
    settings.install_target = [] { return updates::appimage_install_target(updates::this_running_program()); };
    settings.open_store = [] { return open_local_store(); };
    return settings;
}

AppHandle::AppHandle(ManagedState state, DesktopPorts ports, DesktopSettings settings, BlockingPoolLimits limits)
        : state_(std::move(state)),
          ports_(std::move(ports)),
          settings_(std::move(settings)),
          events_(ports_.web_views),
          pool_(limits) {}

// The limit is the store's busy timeout plus 2000 ms.
std::size_t AppHandle::finish_store_work() { return store_worker_.drain(kStoreBusyTimeout + kStoreCommandSlack); }

application::BackgroundSync background_sync(const std::shared_ptr<AppHandle>& app, application::SharedSyncRunState slot) {
    return application::BackgroundSync{
        .slot = std::move(slot),
        .pass = [services = app->ports().cloud_sync](LocalStore& store) -> Result<SyncStatus> {
            if (!services.tokens) return Error("Cloud Sync is not available in this build");
            return application::run_cloud_sync_pass(store, services);
        },
        .open_store = app->settings().open_store,
        .announce = [app](const SyncStatus& status) { emit_sync_status_changed(app->events(), status); },
        .run_in_background = [app](std::move_only_function<void()> work) { app->pool().submit(std::move(work)); },
    };
}

}  // namespace marlinde::desktop_commands
