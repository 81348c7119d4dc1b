/*
 * Starts a browser sign-in and completes one from a returned code. Beginning binds a socket,
 * records the pending request, starts a detached listener and then opens the browser, in that
 * order, because each step uses what the one before it set up. The auth state ties these parts
 * together: it goes to the listener, and it picks out which pending sign-in to clear.
 */
#include "commands/application/sign_in_steps.hpp"

#include <fmt/format.h>

#include <thread>

#include "commands/application/sync_steps.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "sync/auth/browser_auth_callback.hpp"
#include "sync/auth/browser_auth_listener.hpp"
#include "sync/auth/browser_auth_request.hpp"
#include "sync/auth/loopback_socket.hpp"
#include "sync/backend_config.hpp"

namespace marlinde::application {
namespace {

constexpr std::string_view kFinishInBrowser = "Complete Cloud Sync sign-in in your browser.";

Result<sync::SyncBackendConfig> configured_backend() {
    // There are three outcomes: resolving failed, it succeeded without a configuration, or it gave
    // one. The first two become errors, so callers always get a usable configuration or a message.
    auto config = sync::resolve_sync_backend_config();
    if (!config) return Error(config.error().message());
    if (!*config) return Error(std::string(sync::kSyncNotConfiguredMessage));
    return std::move(**config);
}

}  // namespace

Result<SyncStatus> execute_begin_browser_sign_in(LocalStore& store, const BrowserSignIn& sign_in) {
    auto config = TRY(configured_backend());
    // Not a browser sign-in that could never be completed.
    TRY(require_cloud_sync_libraries());
    // Bound before the request is built, because the redirect address needs the socket's port.
    auto socket = TRY(sync::bind_browser_auth_socket());
    auto request =
        sync::build_browser_auth_request(config, sync::new_browser_auth_state(), sync::new_browser_auth_code_verifier(),
                                         sync::browser_auth_redirect_uri(socket.port()));
    if (!request) return Error(request.error().message());
    // Both texts are taken now, since the request is moved into the pending cell below.
    std::string auth_state = request->state;
    std::string start_url = sync::browser_auth_start_url(*request);
    TRY(sync::store_pending_browser_auth(*sign_in.pending, std::move(*request)));
    log_message(LogLevel::Info, kSyncLogTarget,
                fmt::format("Cloud Sync browser auth listener started url={}", start_url));

    // The detached thread can outlast this call, so the setup takes over the socket and copies the
    // other handles. It gets `open_store` rather than the caller's `store`.
    sync::BrowserAuthListenerSetup setup{
        std::move(socket),       sign_in.pending,    auth_state,      sign_in.services.make_grants(config),
        sign_in.services.tokens, sign_in.open_store, sign_in.emitter, {}};
    // Started before the browser opens, so that a listener is there when the browser comes back.
    std::thread(sync::run_browser_auth_listener, std::move(setup)).detach();

    if (auto opened = sync::open_sign_in_in_browser(*sign_in.opener, start_url); !opened) {
        sync::clear_pending_browser_auth_if(*sign_in.pending, auth_state);
        return opened.error();
    }
    // The message is changed in the returned status alone; nothing is written to the store here.
    auto status = TRY(load_sync_status(store));
    status.message = std::string(kFinishInBrowser);
    return status;
}

Result<SyncStatus> execute_complete_browser_sign_in(LocalStore& store, sync::PendingBrowserAuthCell& pending,
                                                    const CloudSyncServices& services, std::string_view auth_state,
                                                    std::string_view code) {
    auto config = TRY(configured_backend());
    // Works on a copy, whose state still names this sign-in when it is cleared below.
    auto request = TRY(sync::copy_pending_browser_auth(pending));
    auto grants = services.make_grants(config);
    auto status = sync::complete_browser_auth_callback(store, *grants, *services.tokens, request, auth_state, code);
    if (!status) return Error(status.error().message());
    // Reached only on success, so a failed exchange leaves the sign-in pending.
    sync::clear_pending_browser_auth_if(pending, request.state);
    return status;
}

}  // namespace marlinde::application
