/*
 * Builds the state shared by the commands; each call creates its own sign-in cell and run slot, so
 * call it once and share the result.
 */
#include "desktop_commands/dispatch/app_state.hpp"

namespace marlinde::desktop_commands {

std::shared_ptr<AppState> make_app_state(std::shared_ptr<LocalStore> store) {
    auto state = std::make_shared<AppState>();
    state->store = std::move(store);
    state->pending_browser_auth = sync::make_pending_browser_auth_cell();
    state->sync_run_state = application::make_sync_run_state();
    return state;
}

}  // namespace marlinde::desktop_commands
