#pragma once
// What the running desktop program keeps for its whole life: the profile, the
// store, the log, the shell and its shortcut service, and the managed state
// the commands are handed.
#include <memory>

#include "core/profile.hpp"
#include "core/store.hpp"
#include "desktop_shell/gtk/shell.hpp"
#include "desktop_shell/logging/logger.hpp"
#include "desktop_shell/shortcut/quick_capture_shortcut.hpp"
#include "desktop_shell/shortcut/shortcut_status.hpp"

namespace marlinde::desktop_shell {

struct DesktopRuntime {
    RuntimeProfile profile;
    std::shared_ptr<LocalStore> store;
    std::unique_ptr<logging::Logger> logger;
    std::unique_ptr<GlobalShortcutService> shortcut;
    ShortcutBindingState shortcut_binding;
    std::unique_ptr<gtk::Shell> shell;
};

// The command handler the bridge hands every page call to.
gtk::CommandHandler make_command_handler(DesktopRuntime& runtime);

}  // namespace marlinde::desktop_shell
