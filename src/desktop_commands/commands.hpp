#pragma once
// The web UI's commands: one free function each, at global scope, named as
// the web UI calls it and declared here from its row of the command list.
// Each takes the invocation and its row's inputs, already read, forwards into
// the command layer and answers the invocation exactly once. The definitions
// carry the [[webshell::command]] marker.
#include "desktop_commands/dispatch/command_binding.hpp"
#include "desktop_commands/dispatch/command_list.hpp"

using marlinde::desktop_commands::CommandInvocation;

namespace marlinde::desktop_commands::command_functions {

#define MARLINDE_COMMAND_FUNCTION_TYPE(function, runs, answer, ...) \
    using function = CommandFunctionOf<decltype(input_list(__VA_ARGS__))>::type;
MARLINDE_DESKTOP_COMMANDS(MARLINDE_COMMAND_FUNCTION_TYPE)
#undef MARLINDE_COMMAND_FUNCTION_TYPE

}  // namespace marlinde::desktop_commands::command_functions

#define MARLINDE_DECLARE_COMMAND_FUNCTION(function, ...) marlinde::desktop_commands::command_functions::function function;
MARLINDE_DESKTOP_COMMANDS(MARLINDE_DECLARE_COMMAND_FUNCTION)
#undef MARLINDE_DECLARE_COMMAND_FUNCTION
