// The browser sign-in commands of Cloud Sync, over the program's opener and
// change events.
#include "commands/application/sign_in_steps.hpp"
#include "core/records/sync_json.hpp"
#include "desktop_commands/command_support.hpp"
#include "desktop_commands/commands.hpp"

using namespace marlinde;
using namespace marlinde::desktop_commands;

namespace {

// The listener's announcements go out as the program's change events, for as
// long as the program is there.
class AppSyncStatusEmitter final : public sync::SyncStatusEmitter {
public:
    // Holds the program weakly, so a sign-in listener that outlives its command does not keep the
    // program alive.
    explicit AppSyncStatusEmitter(std::weak_ptr<AppHandle> app) : app_(std::move(app)) {}
    void emit_sync_status_changed(const SyncStatus& status) override {
        // The locked pointer keeps the handle alive until the event is out; once the program is
        // gone the status is dropped.
        if (auto app = app_.lock()) desktop_commands::emit_sync_status_changed(app->events(), status);
    }

private:
    std::weak_ptr<AppHandle> app_;
};

// Accepts an empty opener and turns it into an error at open_url, so begin can be assembled
// without testing the port first.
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

}  // namespace

[[webshell::command]] void sync_begin_browser_auth(CommandInvocation& invocation, AppState& state) {
    // Comes before anything is started, so an unconfigured backend is answered without a browser
    // opening.
    auto services = READ_OR_ANSWER(invocation, cloud_sync_services(invocation.app()));
    // The shared handle is needed here, not the plain reference, because the emitter makes a weak
    // pointer from it.
    const auto& app = invocation.app_handle();
    application::BrowserSignIn sign_in{state.pending_browser_auth, app->settings().open_store,
                               std::make_shared<AppSyncStatusEmitter>(app),
                               std::make_shared<PortBrowserOpener>(app->ports().opener), *services};
    answer_result(invocation, application::execute_begin_browser_sign_in(*state.store, sign_in), sync_status_json);
}

// The second half of the sign-in: it checks the given state and code against the pending sign-in
// that begin stored in the same cell, so without a begin it is refused.
[[webshell::command]] void sync_complete_browser_auth(CommandInvocation& invocation, std::string auth_state,
                                                      std::string code, AppState& state) {
    auto services = READ_OR_ANSWER(invocation, cloud_sync_services(invocation.app()));
    answer_result(
        invocation,
        application::execute_complete_browser_sign_in(*state.store, *state.pending_browser_auth, *services, auth_state, code),
        sync_status_json);
}
