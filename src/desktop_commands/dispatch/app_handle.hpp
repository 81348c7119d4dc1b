#pragma once
// The application handle that every command receives: the managed state, the
// window shell's ports, the change events, the blocking pool and the store
// worker. Work handed to either or to other threads keeps its own reference
// to the handle.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/application/background_sync.hpp"
#include "desktop_commands/dispatch/app_state.hpp"
#include "desktop_commands/dispatch/blocking_pool.hpp"
#include "desktop_commands/dispatch/change_events.hpp"
#include "desktop_commands/dispatch/ports.hpp"
#include "desktop_services/updates/updater_settings.hpp"

namespace marlinde::desktop_commands {

struct DesktopSettings {
    // The version, channel, feed and key of this build (build_updater_settings()).
    updates::UpdaterSettings updater;
    // The running AppImage, which an in-app install replaces, or why there is
    // none: updates::appimage_install_target of this process in the program.
    std::function<Result<std::filesystem::path>()> install_target;
    // A connection of its own to the database the program opened, for the
    // work that must not share AppState's (Cloud Sync passes, backup export
    // and import): open_local_store() in the program.
    std::function<Result<LocalStore>()> open_store;
};

// The program's settings: the build's updater settings, the AppImage this
// process runs from, and open_local_store().
DesktopSettings process_desktop_settings();

class AppHandle {
public:
    AppHandle(ManagedState state, DesktopPorts ports, DesktopSettings settings, BlockingPoolLimits limits = {});
    AppHandle(const AppHandle&) = delete;
    AppHandle& operator=(const AppHandle&) = delete;

    const ManagedState& state() const { return state_; }
    const DesktopPorts& ports() const { return ports_; }
    const DesktopSettings& settings() const { return settings_; }
    ChangeEvents& events() { return events_; }
    BlockingPool& pool() { return pool_; }
    // One thread, tasks in the order they came: the short commands that use
    // the store run here, so that a write lock held by another process (up to
    // the store's busy timeout) holds up neither the main loop nor their order.
    BlockingPool& store_worker() { return store_worker_; }

    // The program's end: waits until every store command queued before has
    // run. Each may wait out another process's write lock for the store's
    // busy timeout; one that runs longer than that and `kStoreCommandSlack`
    // is given up, and so are those queued behind it. Answers how many were
    // given up (0: all have run).
    std::size_t finish_store_work();
    static constexpr std::chrono::milliseconds kStoreCommandSlack{2000};

private:
    ManagedState state_;
    DesktopPorts ports_;
    DesktopSettings settings_;
    ChangeEvents events_;
    BlockingPool pool_;  // last two: destroyed first, after their tasks have run
    BlockingPool store_worker_{BlockingPoolLimits{.max_threads = 1, .keep_alive = std::chrono::minutes(10)}};
};

// Background Cloud Sync passes in this program through `slot`: the real pass,
// a store from open_store, announced as change events, run on the pool. The
// work keeps its own reference to the handle.
application::BackgroundSync background_sync(const std::shared_ptr<AppHandle>& app, application::SharedSyncRunState slot);

}  // namespace marlinde::desktop_commands
