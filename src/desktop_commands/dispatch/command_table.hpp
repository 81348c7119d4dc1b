#pragma once
// The dispatcher's table of the web UI's 58 commands: each row of the command
// list with the function that reads its inputs and runs it.
#include <span>
#include <string_view>

#include "desktop_commands/dispatch/command_declarations.hpp"
#include "desktop_commands/dispatch/invocation.hpp"

namespace marlinde::desktop_commands {

struct CommandRow {
    CommandDeclaration declaration;
    // Reads the declared inputs from the invocation and calls the command function.
    void (*run)(CommandInvocation& invocation, std::span<const CommandInput> inputs) = nullptr;

    std::string_view name() const { return declaration.name; }
    bool long_running() const { return declaration.runs == kLong; }
    // Whether the command receives AppState, and with it the store.
    bool uses_app_state() const {
        for (const CommandInput& input : declaration.inputs())
            if (input.managed && input.key == kAppState.key) return true;
        return false;
    }
};

std::span<const CommandRow> desktop_command_table();
// Exact, case-sensitive match of the whole name; nullptr for any other.
const CommandRow* find_desktop_command(std::string_view name);

}  // namespace marlinde::desktop_commands
