#include "commands/application/sync_steps.hpp"

#include "commands/application/step_result.hpp"
#include "commands/application/sync_logging.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync/sync_status.hpp"

namespace marlinde::application {

Result<SyncStatus> load_sync_status(LocalStore& store) { return as_text_error(get_sync_status(store)); }

Result<SyncStatus> execute_sync_pause(LocalStore& store) {
    return logged_sync_command("sync_pause", [&] { return set_sync_paused(store, true); });
}

Result<SyncStatus> execute_sync_resume(LocalStore& store) {
    return logged_sync_command("sync_resume", [&] { return set_sync_paused(store, false); });
}

Result<SyncStatus> execute_sync_sign_out(LocalStore& store, sync::SyncTokenStore& tokens) {
    return logged_sync_command("sync_sign_out", [&]() -> Result<SyncStatus> {
        auto state = load_sync_state(store);
        // The account first, then its tokens: a pass that renews its session
        // meanwhile either saved the new pair before (it goes now) or finds
        // itself signed out and takes the pair away again.
        auto cleared = clear_sync_account(store);
        if (state && state->user_id) (void)tokens.remove(*state->user_id);
        return cleared;
    });
}

}  // namespace marlinde::application
