#pragma once
// The command handler the window shell installs: (name, JSON arguments,
// calling window) in, one answer out, plus the change events the command
// emits. Transport-agnostic: the GTK shell and the UI test host both call it.
//
//   auto app = std::make_shared<AppHandle>(ManagedState{make_app_state(store)}, ports,
//                                           process_desktop_settings());
//   CommandReply reply([](CommandAnswer answer) { ... resolve or reject the page's call ... });
//   dispatch_desktop_command(app, call, reply);
#include <memory>
#include <string>
#include <string_view>

#include "desktop_commands/dispatch/command_call.hpp"
#include "desktop_commands/dispatch/app_handle.hpp"

namespace marlinde::desktop_commands {

// Takes the call and the reply and answers exactly once. For one of the 58
// names: a short command that needs no store before returning; one that uses
// the store later from the store worker, after the calls that came before it
// (its reading of the arguments included); a long one later from its task on
// the blocking pool. The handler waits for neither. Any other name is
// answered at once with command_not_found_text.
void dispatch_desktop_command(const std::shared_ptr<AppHandle>& app, CommandCall& call, CommandReply& reply);

// "Command <name> not found", with the name exactly as sent.
std::string command_not_found_text(std::string_view name);

}  // namespace marlinde::desktop_commands
