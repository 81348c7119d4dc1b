// The Cloud Sync commands. Reading the status, pausing, resuming and signing
// out are store operations in the handler; enabling and running once start a
// pass on the blocking pool through the run slot and answer at once.
#include <fmt/format.h>

#include "commands/application/sync_steps.hpp"
#include "core/log.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "desktop_commands/cloud_sync_link.hpp"
#include "desktop_commands/command_support.hpp"
#include "desktop_commands/commands.hpp"
#include "desktop_commands/dispatch/sync_status_json.hpp"
#include "desktop_commands/sync_background.hpp"

using namespace marlinde;
using namespace marlinde::desktop;

namespace {

constexpr std::string_view kSyncTarget = "marlinde_desktop::sync";

// The frame of the short sync steps: the start line, then the success or the
// failure line around the operation; failures answer their outermost text.
Result<SyncStatus> logged_sync_step(std::string_view name, const std::function<Result<SyncStatus>()>& operation) {
    log_message(LogLevel::Info, kSyncTarget, fmt::format("Cloud Sync command started command={}", name));
    auto status = operation();
    if (!status) {
        std::string text = status.error().message();
        log_message(LogLevel::Error, kSyncTarget, fmt::format("Cloud Sync command failed command={} error={}", name, text));
        return Error(std::move(text));
    }
    log_message(LogLevel::Info, kSyncTarget,
                fmt::format("Cloud Sync command succeeded command={} state={} enabled={} signed_in={} region={} "
                            "pending_count={} last_pulled_server_seq={} last_sync_at={}",
                            name, status->state, status->enabled, status->signed_in, status->region,
                            status->pending_count, status->last_pulled_server_seq,
                            status->last_sync_at.value_or("<none>")));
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
    answer_result(invocation, logged_sync_step("sync_sign_out", [&] {
                      // A token that cannot be removed does not keep the account signed in.
                      if (auto sync_state = load_sync_state(store); sync_state && sync_state->user_id)
                          (void)delete_sync_token_of(*sync_state->user_id);
                      return clear_sync_account(store);
                  }),
                  sync_status_json);
}
