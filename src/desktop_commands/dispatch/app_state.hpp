#pragma once
// The managed state that the desktop commands receive: `AppState` (the store
// opened at start-up and the Cloud Sync run slot shared with the automatic
// sync thread), the shortcut binding and the pending update. Each is created
// once at start-up and lives as long as the process; only its contents change.
#include <memory>

#include "commands/application/sync_run_slot.hpp"
#include "core/store.hpp"
#include "desktop_commands/dispatch/ports.hpp"
#include "desktop_services/updates/update_check.hpp"
#include "sync/auth/pending_browser_auth.hpp"

namespace marlinde::desktop_commands {

struct AppState {
    // Shared by reference with the long commands' tasks; its own mutex guards the connection.
    std::shared_ptr<LocalStore> store;
    // The browser sign-in in progress, if any; the listener threads share it.
    sync::SharedPendingBrowserAuth pending_browser_auth;
    // Empty when idle; the automatic sync thread holds a second reference.
    application::SharedSyncRunState sync_run_state;
};

// The state as start-up builds it: the store, no sign-in, an empty run slot.
std::shared_ptr<AppState> make_app_state(std::shared_ptr<LocalStore> store);

// What the command handler can hand to commands. A member left empty is a
// state that start-up did not register: commands that need it fail.
struct ManagedState {
    std::shared_ptr<AppState> app;
    std::shared_ptr<shortcut_status::ShortcutBindingState> shortcut = std::make_shared<shortcut_status::ShortcutBindingState>();
    std::shared_ptr<updates::PendingUpdate> pending_update = std::make_shared<updates::PendingUpdate>();
};

}  // namespace marlinde::desktop_commands
