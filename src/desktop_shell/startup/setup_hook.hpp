#pragma once
// `setup_desktop_app`: run once on the main thread when the event loop is
// ready and the main window exists.
#include <array>
#include <string_view>

#include "desktop_shell/startup/desktop_runtime.hpp"

namespace marlinde::desktop_shell {

// The environment variables of the start-up diagnostics, in order. Rows 10
// and 11 are the runtime's log-filter switch (WebKit's log channels) and its
// backtrace switch (the crash hook's).
inline constexpr std::array<const char*, 12> kDiagnosticVariables = {
    "MARLINDE_PROFILE",    "MARLINDE_LOG_LEVEL", "XDG_SESSION_TYPE",
    "XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY",    "DISPLAY",
    "GTK_THEME",           "XDG_DATA_DIRS",      "DBUS_SESSION_BUS_ADDRESS",
    "WEBKIT_DEBUG",        "MARLINDE_BACKTRACE", "G_MESSAGES_DEBUG"};

void setup_desktop_app(DesktopRuntime& runtime);

// Registers the shortcut and records the binding; logs and writes the failure
// to standard error, and start-up goes on.
void register_shortcut_on_startup(DesktopRuntime& runtime);

}  // namespace marlinde::desktop_shell
