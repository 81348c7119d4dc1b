#pragma once
// The scan behind `export-command-signatures`: the web-UI commands of one C++
// source file. A command is a function at translation-unit scope carrying the
// `[[webshell::command]]` attribute.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace marlinde::contracts {

inline constexpr std::string_view kCommandAttributePath = "webshell::command";

struct CommandArg {
    std::string name;
    std::string type;

    bool operator==(const CommandArg&) const = default;
};

struct CommandSignature {
    std::string command;
    std::vector<CommandArg> args;
    std::string return_type;  // "()" for void

    bool operator==(const CommandSignature&) const = default;
};

nlohmann::ordered_json to_contract_json(const CommandSignature& signature);

// True for the attribute path (segments joined by "::") of the command marker.
bool is_command_attribute(std::string_view path);

// The commands of `source`, in source order. Fails with a message for the
// first syntax error anywhere in the file, or for a command with a receiver
// or an unnamed parameter.
Result<std::vector<CommandSignature>> scan_command_signatures(std::string_view source);

}  // namespace marlinde::contracts
