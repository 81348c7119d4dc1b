/*
 * Runs one sync pass and, when it is refused as unauthorized, refreshes the session and runs it a
 * second time. execute_sync_pass checks the sign-in and calls run_cloud_sync_pass inside the
 * logging frame; that reads the configuration and the sign-in and gives both to run_pass for each
 * attempt. Pass errors are flattened before they reach the frame, which keeps just the outermost
 * message.
 */
#include "commands/application/sync_pass.hpp"

#include "commands/application/sync_logging.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "sync/backend_http/endpoint_call.hpp"
#include "sync/sync_classification.hpp"
#include "sync/sync_runner/run_loop.hpp"
#include "sync/sync_session.hpp"
#include "sync/token_store/session.hpp"

namespace marlinde::application {
namespace {

// Every cause after ": ", as one message.
Error full_text(const Error& error) { return Error(error.joined(), error.kind()); }

// Loads the token anew on each call instead of taking it as a parameter, so the second run picks
// up the pair that the refresh saved.
Result<SyncStatus> run_pass(LocalStore& store, const CloudSyncServices& services, const sync::SyncBackendConfig& config,
                            const SyncSignIn& sign_in) {
    auto token = TRY(sync::load_sync_access_token(store, *services.tokens));
    auto backend = TRY(services.make_backend(config, std::move(token)));
    return sync::run_sync_once(store, *backend, sign_in);
}

}  // namespace

Result<void> check_signed_in(LocalStore& store) {
    auto state = load_sync_state(store);
    if (!state) return Error(state.error().message());
    if (!state->signed_in) return Error(std::string(sync::kSignInBeforeSyncMessage));
    return ok();
}

Result<SyncStatus> run_cloud_sync_pass(LocalStore& store, const CloudSyncServices& services) {
    auto config = sync::require_sync_backend_config();
    if (!config) return full_text(config.error());

    // The sign-in both runs belong to: a refresh renews it, a sign-out or a
    // sign-in anew in between ends the pass.
    auto state = load_sync_state(store);
    if (!state) return Error(state.error().message());
    auto sign_in = current_sync_sign_in(*state);
    // The state is read again after check_signed_in, so an account signed out in between gets the
    // same message here.
    if (!sign_in) return Error(std::string(sync::kSignInBeforeSyncMessage));
    TRY(require_cloud_sync_libraries());

    auto first = run_pass(store, services, *config, *sign_in);
    if (first) return first;
    // Tested on the error with its chain intact: full_text folds the causes into one string and
    // keeps just the outer kind.
    if (!sync::is_sync_unauthorized_error(first.error())) return full_text(first.error());

    auto refresher = services.make_refresher(sync::clone_sync_backend_config(*config));
    auto refreshed = sync::refresh_sync_session(store, *services.tokens, *refresher, *sign_in);
    if (!refreshed) return full_text(refreshed.error());
    // A refresh that ends signed out is a success holding that status, and there is no sign-in
    // left for a second run.
    if (!refreshed->signed_in) return refreshed;
    auto second = run_pass(store, services, *config, *sign_in);
    if (!second) return full_text(second.error());
    return second;
}

Result<SyncStatus> execute_sync_pass(LocalStore& store, const CloudSyncServices& services, std::string_view command) {
    auto status = logged_sync_command(command, [&]() -> Result<SyncStatus> {
        TRY(check_signed_in(store));
        return run_cloud_sync_pass(store, services);
    });
    // Shortened after the frame, which logs and returns the text by its own rules; the kind is
    // passed on.
    if (!status) return Error(sync::shown_sync_message(status.error().message()), status.error().kind());
    return status;
}

}  // namespace marlinde::application
