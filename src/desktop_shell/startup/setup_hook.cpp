/*
 * Finishes start-up on a DesktopRuntime that already holds the shell, the shortcut service and the
 * application handle. It logs the build and the environment, creates the quick-capture window and
 * the tray, then starts automatic sync, the database watch and the global shortcut. Errors from
 * the window or the tray go to exit_fatally, while a failed watch or shortcut is reported and
 * start-up goes on. The shortcut's outcome is also recorded in the binding kept by the application
 * state.
 */
#include "desktop_shell/startup/setup_hook.hpp"

#include <unistd.h>

#include <fmt/format.h>
#include <cstdio>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/platform_words.hpp"
#include "desktop_services/logging/env_value.hpp"
#include "desktop_services/shortcut_status/shortcut_status.hpp"
#include "desktop_shell/app_config/app_config.hpp"
#include "desktop_commands/dispatch/database_notice.hpp"
#include "desktop_shell/startup/auto_sync_start.hpp"
#include "desktop_shell/fatal/fatal.hpp"
#include "marlinde/build_settings.hpp"

namespace marlinde::desktop_shell {

namespace {

void write_stderr_line(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

}  // namespace

void register_shortcut_on_startup(DesktopRuntime& runtime) {
    const auto value = read_env_utf8("MARLINDE_ENABLE_GLOBAL_SHORTCUTS");
    // The disabled case returns before the binding is touched, so this function leaves it as it
    // was.
    if (!global_shortcuts_enabled(runtime.profile, value)) {
        const std::string line =
            fmt::format("Marlinde global shortcut service disabled for profile {}", runtime.profile.name);
        log_message(LogLevel::Info, kShortcutsLogTarget, line);
        write_stderr_line(line);
        return;
    }
    // The callback captures the shell by reference, so it may run only while the shell exists.
    gtk::Shell& shell = *runtime.shell;
    auto registered =
        register_quick_capture_shortcut(*runtime.shortcut, [&shell] { return shell.show_quick_capture_window(); });
    auto& binding = *runtime.app->state().shortcut;
    if (registered) {
        shortcut_status::write_shortcut_binding(binding, std::string(shortcut_status::kActiveTriggerDescription));
        return;
    }
    // A failed registration records no trigger description; the two reports below carry the same
    // joined error text.
    shortcut_status::write_shortcut_binding(binding, std::nullopt);
    const std::string error = registered.error().joined();
    log_message(LogLevel::Error, kShortcutsLogTarget,
                fmt::format("Marlinde {} global shortcut registration failed on startup trigger={} error={}",
                            platform::kPlatformWord, shortcut_status::kPreferredTrigger, error));
    write_stderr_line(fmt::format("Marlinde {} global shortcut registration failed on startup trigger={}: {}",
                                  platform::kPlatformWord, shortcut_status::kPreferredTrigger, error));
}

void setup_desktop_app(DesktopRuntime& runtime) {
    log_message(LogLevel::Info, kStartupLogTarget,
                fmt::format("Marlinde desktop starting profile={} version={} product={} identifier={} pid={}",
                            runtime.profile.name, build::kAppVersion, kProductName, kAppIdentifier, getpid()));

    std::vector<std::string> values;
    // Filled in the order of kDiagnosticVariables, so that one index pairs a name with its value
    // in the loop below.
    for (const char* name : kDiagnosticVariables) values.push_back(logging::env_value_or_unset(name));
    for (std::size_t i = 0; i < kDiagnosticVariables.size(); ++i)
        log_message(LogLevel::Debug, kDiagnosticsLogTarget,
                    fmt::format("desktop diagnostic env {}={}", kDiagnosticVariables[i], values[i]));

    gtk::Shell& shell = *runtime.shell;
    // Comes before the shortcut is registered, because the shortcut's callback shows this window.
    if (auto created = shell.create_quick_capture_window(); !created)
        exit_fatally("create hidden quick-capture window", created.error());
    if (auto tray = shell.build_tray(); !tray) exit_fatally("create Marlinde tray menu", tray.error());
    // A tray that was built is not yet visible: showing it takes a StatusNotifier host, and a
    // missing one only earns a warning.
    if (!shell.tray_host_present())
        log_message(LogLevel::Warn, kTrayLogTarget,
                    "no StatusNotifier host on the session bus: closing the main window quits Marlinde");

    start_auto_sync(runtime);
    // Moving the watch into the runtime keeps it beyond this function; on failure database_watch
    // is left unchanged.
    if (auto watch = desktop_commands::watch_profile_database(runtime.app))
        runtime.database_watch = std::move(*watch);
    else
        log_message(LogLevel::Warn, kStorageLogTarget, watch.error().joined());
    register_shortcut_on_startup(runtime);
}

}  // namespace marlinde::desktop_shell
