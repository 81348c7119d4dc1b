#pragma once
// The command handler the window shell installs: (name, JSON arguments,
// calling window) in, one answer out, plus the change events the command
// emits. Transport-agnostic: the GTK shell and the UI test host both call it.
//
//   auto app = std::make_shared<DesktopApp>(ManagedState{make_app_state(store)}, ports,
//                                           process_desktop_settings());
//   CommandReply reply([](CommandAnswer answer) { ... resolve or reject the page's call ... });
//   if (!dispatch_desktop_command(app, call, reply))
//       reply.answer(CommandAnswer::failure(command_not_found_text(call.name)));
#include <memory>

#include "desktop_commands/dispatch/command_call.hpp"
#include "desktop_commands/dispatch/desktop_app.hpp"

namespace marlinde::desktop {

// For one of the 58 names, takes the call and the reply and answers exactly
// once: a short command before returning, a long one later from its task on
// the blocking pool (the handler does not wait for it). For any other name it
// takes nothing, answers nothing and returns false.
bool dispatch_desktop_command(const std::shared_ptr<DesktopApp>& app, CommandCall& call, CommandReply& reply);

}  // namespace marlinde::desktop
