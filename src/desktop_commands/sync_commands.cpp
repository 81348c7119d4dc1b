// The Cloud Sync commands. Reading the status, pausing, resuming and signing
// out are store operations in the handler; enabling and running once start a
// pass on the blocking pool through the run slot and answer at once.
#include "commands/application/sync_logging.hpp"
#include "commands/application/sync_steps.hpp"
#include "core/records/sync_json.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "desktop_commands/command_support.hpp"
#include "desktop_commands/commands.hpp"
#include "desktop_commands/sync_background.hpp"
#include "sync/token_store/token_store.hpp"

using namespace marlinde;
using namespace marlinde::desktop;

namespace {

// The frame of the short sync steps: the start line, then the success or the
// failure line around the operation; failures answer their outermost text.
Result<SyncStatus> logged_sync_step(std::string_view name, const std::function<Result<SyncStatus>()>& operation) {
    app::log_sync_command_started(name);
    auto status = operation();
    if (!status) {
        std::string text = status.error().message();
        app::log_sync_command_failed(name, text);
        return Error(std::move(text));
    }
    app::log_sync_command_succeeded(name, *status);
    return status;
}

void start_pass(CommandInvocation& invocation, std::string_view name) {
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    answer_result(invocation,
                  run_sync_command_in_background(invocation.app_handle(), *state->store, state->sync_run_state, name,
                                                 sync_pass_step(name)),
                  sync_status_json);
}

}  // namespace

[[webshell::command]] void sync_status(CommandInvocation& invocation) {
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    if (auto running = app::current_sync_run_status(*state->sync_run_state))
        return invocation.answer_json(sync_status_json(*running));
    answer_result(invocation, app::load_sync_status(*state->store), sync_status_json);
}

[[webshell::command]] void sync_enable(CommandInvocation& invocation) { start_pass(invocation, "sync_enable"); }

[[webshell::command]] void sync_run_once(CommandInvocation& invocation) { start_pass(invocation, "sync_run_once"); }

[[webshell::command]] void sync_pause(CommandInvocation& invocation) {
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    auto& store = *state->store;
    answer_result(invocation, logged_sync_step("sync_pause", [&] { return set_sync_paused(store, true); }),
                  sync_status_json);
}

[[webshell::command]] void sync_resume(CommandInvocation& invocation) {
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    auto& store = *state->store;
    answer_result(invocation, logged_sync_step("sync_resume", [&] { return set_sync_paused(store, false); }),
                  sync_status_json);
}

// Neither stops a running pass nor frees the slot.
[[webshell::command]] void sync_sign_out(CommandInvocation& invocation) {
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    auto& store = *state->store;
    answer_result(invocation,
                  logged_sync_step("sync_sign_out",
                                   [&] {
                                       // A token that cannot be removed does not keep the account signed in.
                                       if (auto sync_state = load_sync_state(store); sync_state && sync_state->user_id)
                                           (void)sync::delete_sync_token(*sync_state->user_id);
                                       return clear_sync_account(store);
                                   }),
                  sync_status_json);
}
