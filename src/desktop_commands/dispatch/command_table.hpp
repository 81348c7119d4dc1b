#pragma once
// The table of the web UI's 58 commands: name, function, and whether it runs
// in the handler (short) or as a task on the blocking pool (long).
#include <span>
#include <string_view>

#include "desktop_commands/dispatch/invocation.hpp"

namespace marlinde::desktop {

using CommandFunction = void (*)(CommandInvocation&);

struct CommandRow {
    std::string_view name;
    CommandFunction run;
    bool long_running;
};

std::span<const CommandRow> desktop_command_table();
// Exact, case-sensitive match of the whole name; nullptr for any other.
const CommandRow* find_desktop_command(std::string_view name);

}  // namespace marlinde::desktop
