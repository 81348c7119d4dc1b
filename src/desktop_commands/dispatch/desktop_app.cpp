/*
 * Gathers the process's real settings and builds the app object from parts handed to it.
 */
#include "desktop_commands/dispatch/desktop_app.hpp"

#include <cstdlib>

#include "core/store_facade/open/store_open.hpp"

namespace marlinde::desktop {

DesktopSettings process_desktop_settings() {
    DesktopSettings settings;
    settings.updater = updates::build_updater_settings();
    settings.appimage = []() -> std::optional<std::string> {
        // Read at each call; unset gives nullopt, set but empty gives an empty string.
        const char* value = std::getenv("APPIMAGE");
        if (!value) return std::nullopt;
        return std::string(value);
    };
    settings.open_store = [] { return open_local_store(); };
    return settings;
}

// events_ reads the member ports_, as the parameter is already moved from, so ports_ must be
// declared before events_.
DesktopApp::DesktopApp(ManagedState state, DesktopPorts ports, DesktopSettings settings, BlockingPoolLimits limits)
        : state_(std::move(state)),
          ports_(std::move(ports)),
          settings_(std::move(settings)),
          events_(ports_.web_views),
          pool_(limits) {}

}  // namespace marlinde::desktop
