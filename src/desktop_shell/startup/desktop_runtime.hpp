#pragma once
// What the running desktop program keeps for its whole life: the profile, the
// log, the shell and its shortcut service, and the command layer's
// application handle with the managed state.
#include <memory>

#include "commands/application/sync_run_slot.hpp"
#include "core/database_file/database_watch.hpp"
#include "core/profile.hpp"
#include "desktop_commands/dispatch/app_handle.hpp"
#include "desktop_services/logging/logger.hpp"
#include "desktop_shell/gtk/shell.hpp"
#include "desktop_shell/shortcut/quick_capture_shortcut.hpp"

namespace marlinde::desktop_shell {

struct DesktopRuntime {
    RuntimeProfile profile;
    std::unique_ptr<logging::Logger> logger;
    std::unique_ptr<GlobalShortcutService> shortcut;
    std::shared_ptr<desktop_commands::AppHandle> app;
    // The second reference to the run slot, for the automatic sync thread.
    application::SharedSyncRunState sync_run_state;
    std::unique_ptr<gtk::Shell> shell;
    // Notices the profile's database replaced on disk.
    std::unique_ptr<DatabaseWatch> database_watch;
};

// The command handler the bridge hands every page call to.
gtk::CommandHandler make_command_handler(std::shared_ptr<desktop_commands::AppHandle> app);

}  // namespace marlinde::desktop_shell
