// The browser sign-in commands of Cloud Sync: begin opens a loopback
// listener and the system browser on its start page; complete trades a code
// that came back for the account's tokens. The pending sign-in's lock is held
// only to read, copy, replace or clear it, never across I/O.
#include <thread>

#include <fmt/format.h>

#include "commands/application/sync_steps.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/records/sync_json.hpp"
#include "desktop_commands/command_support.hpp"
#include "desktop_commands/commands.hpp"
#include "sync/services/browser_auth/browser_auth_callback.hpp"
#include "sync/services/browser_auth/browser_auth_grants.hpp"
#include "sync/services/browser_auth/browser_auth_listener.hpp"
#include "sync/services/browser_auth/browser_auth_request.hpp"
#include "sync/services/browser_auth/browser_opener.hpp"
#include "sync/services/browser_auth/loopback_socket.hpp"
#include "sync/token_store/token_store.hpp"

using namespace marlinde;
using namespace marlinde::desktop;

namespace {

constexpr std::string_view kFinishInBrowser = "Complete Cloud Sync sign-in in your browser.";

// The listener's announcements go out as the program's change events, for as
// long as the program is there.
class AppSyncStatusEmitter final : public sync::SyncStatusEmitter {
public:
    explicit AppSyncStatusEmitter(std::weak_ptr<DesktopApp> app) : app_(std::move(app)) {}
    void emit_sync_status_changed(const SyncStatus& status) override {
        if (auto app = app_.lock()) desktop::emit_sync_status_changed(app->events(), status);
    }

private:
    std::weak_ptr<DesktopApp> app_;
};

class PortBrowserOpener final : public sync::BrowserOpener {
public:
    explicit PortBrowserOpener(std::shared_ptr<Opener> opener) : opener_(std::move(opener)) {}
    Result<void> open_url(std::string_view url) override {
        if (!opener_) return Error("no opener in this build");
        return opener_->open_url(url);
    }

private:
    std::shared_ptr<Opener> opener_;
};

Result<sync::SyncBackendConfig> configured_backend() {
    auto config = sync::resolve_sync_backend_config();
    if (!config) return Error(config.error().message());
    if (!*config) return Error(std::string(sync::kSyncNotConfiguredMessage));
    return std::move(**config);
}

Result<SyncStatus> begin_browser_auth(const std::shared_ptr<DesktopApp>& app, AppState& state) {
    auto config = TRY(configured_backend());
    auto socket = TRY(sync::bind_browser_auth_socket());
    auto request =
        sync::build_browser_auth_request(config, sync::new_browser_auth_state(), sync::new_browser_auth_code_verifier(),
                                         sync::browser_auth_redirect_uri(socket.port()));
    if (!request) return Error(request.error().message());
    std::string auth_state = request->state;
    std::string start_url = sync::browser_auth_start_url(*request);
    TRY(sync::store_pending_browser_auth(*state.pending_browser_auth, std::move(*request)));
    log_message(LogLevel::Info, kSyncLogTarget,
                fmt::format("Cloud Sync browser auth listener started url={}", start_url));

    sync::BrowserAuthListenerSetup setup{std::move(socket),
                                         state.pending_browser_auth,
                                         auth_state,
                                         std::make_shared<sync::SupabaseBrowserAuthGrants>(config),
                                         std::make_shared<sync::SecretServiceTokenStore>(),
                                         app->settings().open_store,
                                         std::make_shared<AppSyncStatusEmitter>(app),
                                         {}};
    std::thread(sync::run_browser_auth_listener, std::move(setup)).detach();

    PortBrowserOpener opener(app->ports().opener);
    if (auto opened = sync::open_sign_in_in_browser(opener, start_url); !opened) {
        sync::clear_pending_browser_auth_if(*state.pending_browser_auth, auth_state);
        return opened.error();
    }
    auto status = TRY(app::load_sync_status(*state.store));
    status.message = std::string(kFinishInBrowser);
    return status;
}

Result<SyncStatus> complete_browser_auth(AppState& state, std::string_view auth_state, std::string_view code) {
    auto config = TRY(configured_backend());
    auto pending = TRY(sync::copy_pending_browser_auth(*state.pending_browser_auth));
    sync::SupabaseBrowserAuthGrants grants(config);
    sync::SecretServiceTokenStore tokens;
    auto status = sync::complete_browser_auth_callback(*state.store, grants, tokens, pending, auth_state, code);
    if (!status) return Error(status.error().message());
    sync::clear_pending_browser_auth_if(*state.pending_browser_auth, pending.state);
    return status;
}

}  // namespace

[[webshell::command]] void sync_begin_browser_auth(CommandInvocation& invocation) {
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    answer_result(invocation, begin_browser_auth(invocation.app_handle(), *state), sync_status_json);
}

[[webshell::command]] void sync_complete_browser_auth(CommandInvocation& invocation) {
    auto auth_state = READ_OR_ANSWER(invocation, invocation.args().text("authState"));
    auto code = READ_OR_ANSWER(invocation, invocation.args().text("code"));
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    answer_result(invocation, complete_browser_auth(*state, auth_state, code), sync_status_json);
}
