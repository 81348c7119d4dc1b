// The Cloud Sync commands. Reading the status, pausing, resuming and signing
// out are application steps run in the handler; enabling and running once
// start a pass on the blocking pool through the run slot and answer at once.
#include "commands/application/sync_steps.hpp"
#include "core/records/sync_json.hpp"
#include "desktop_commands/command_support.hpp"
#include "desktop_commands/commands.hpp"

using namespace marlinde;
using namespace marlinde::desktop_commands;

namespace {

void start_pass(CommandInvocation& invocation, AppState& state) {
    answer_result(invocation,
                  application::start_background_sync_pass(background_sync(invocation.app_handle(), state.sync_run_state),
                                                  *state.store, invocation.name(), invocation.name()),
                  sync_status_json);
}

}  // namespace

[[webshell::command]] void sync_status(CommandInvocation& invocation, AppState& state) {
    if (auto running = application::current_sync_run_status(*state.sync_run_state))
        return invocation.answer_json(sync_status_json(*running));
    answer_result(invocation, application::load_sync_status(*state.store), sync_status_json);
}

[[webshell::command]] void sync_enable(CommandInvocation& invocation, AppState& state) {
    start_pass(invocation, state);
}

[[webshell::command]] void sync_run_once(CommandInvocation& invocation, AppState& state) {
    start_pass(invocation, state);
}

[[webshell::command]] void sync_pause(CommandInvocation& invocation, AppState& state) {
    answer_result(invocation, application::execute_sync_pause(*state.store), sync_status_json);
}

[[webshell::command]] void sync_resume(CommandInvocation& invocation, AppState& state) {
    answer_result(invocation, application::execute_sync_resume(*state.store), sync_status_json);
}

[[webshell::command]] void sync_sign_out(CommandInvocation& invocation, AppState& state) {
    auto services = READ_OR_ANSWER(invocation, cloud_sync_services(invocation.app()));
    answer_result(invocation, application::execute_sync_sign_out(*state.store, *services->tokens), sync_status_json);
}
