#include "commands/application/sync_steps.hpp"

#include "commands/application/step_result.hpp"
#include "commands/application/sync_logging.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync/sync_status.hpp"
#include "sync/auth/supabase_auth.hpp"
#include "sync/services/backend_http/endpoint_call.hpp"
#include "sync/services/backend_http/sync_http_backend.hpp"
#include "sync/services/sync_runner/run_loop.hpp"
#include "sync/token_store/session.hpp"

namespace marlinde::app {
namespace {

// Every cause after ": ", as one message.
Error full_text(const Error& error) { return Error(error.joined(), error.kind()); }

Result<SyncStatus> run_pass(LocalStore& store, const CloudSyncServices& services,
                            const sync::SyncBackendConfig& config) {
    auto token = TRY(sync::load_sync_access_token(store, services.tokens));
    auto backend = TRY(services.make_backend(config, std::move(token)));
    return sync::run_sync_once(store, *backend);
}

}  // namespace

Result<SyncStatus> load_sync_status(LocalStore& store) { return as_text_error(get_sync_status(store)); }

Result<SyncStatus> run_cloud_sync_now(LocalStore& store, const CloudSyncServices& services) {
    auto state = load_sync_state(store);
    if (!state) return Error(state.error().message());
    // Signed out comes first, so a build without a backend still asks to sign in.
    if (!state->signed_in) return Error("sign in before running Cloud Sync");
    auto config = sync::require_sync_backend_config();
    if (!config) return full_text(config.error());

    auto first = run_pass(store, services, *config);
    if (first) return first;
    if (!sync::is_sync_unauthorized_error(first.error())) return full_text(first.error());

    auto refresher = services.make_refresher(sync::clone_sync_backend_config(*config));
    auto refreshed = sync::refresh_sync_session(store, services.tokens, *refresher);
    if (!refreshed) return full_text(refreshed.error());
    if (!refreshed->signed_in) return refreshed;
    auto second = run_pass(store, services, *config);
    if (!second) return full_text(second.error());
    return second;
}

Result<SyncStatus> run_cloud_sync_now(LocalStore& store) {
    sync::SecretServiceTokenStore tokens;
    CloudSyncServices services{
        tokens,
        [](const sync::SyncBackendConfig& config, std::string token) -> Result<std::unique_ptr<sync::SyncBackend>> {
            auto backend = TRY(sync::create_sync_backend(config, std::move(token)));
            return std::unique_ptr<sync::SyncBackend>(std::make_unique<sync::SyncHttpBackend>(std::move(backend)));
        },
        [](const sync::SyncBackendConfig& config) -> std::unique_ptr<sync::SyncSessionRefresher> {
            return std::make_unique<sync::SupabaseSessionRefresher>(config);
        },
    };
    return run_cloud_sync_now(store, services);
}

Result<SyncStatus> execute_sync_run_once(LocalStore& store) {
    log_sync_command_started("sync_run_once");
    auto status = run_cloud_sync_now(store);
    if (!status) {
        log_sync_command_failed("sync_run_once", status.error().message());
        return status;
    }
    log_sync_command_succeeded("sync_run_once", *status);
    return status;
}

Result<SyncStatus> execute_sync_pause(LocalStore& store) {
    return logged_sync_command("sync_pause", [&] { return set_sync_paused(store, true); });
}

Result<SyncStatus> execute_sync_resume(LocalStore& store) {
    return logged_sync_command("sync_resume", [&] { return set_sync_paused(store, false); });
}

Result<SyncStatus> execute_sync_sign_out(LocalStore& store, sync::SyncTokenStore& tokens) {
    return logged_sync_command("sync_sign_out", [&] {
        if (auto state = load_sync_state(store); state && state->user_id) (void)tokens.remove(*state->user_id);
        return clear_sync_account(store);
    });
}

}  // namespace marlinde::app
