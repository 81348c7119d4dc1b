#pragma once
// The command tree of `marlinde` as one table, and a small parser over it:
// long options only ("--name value" or "--name=value"), flags without values,
// positionals in order, "--" ending options, and the help forms ("-h",
// "--help", "help [COMMAND]...").
#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bin/marlinde/cli.hpp"

namespace marlinde::cli {

enum class ValueKind { FilePath, Text, WordList, WholeNumber, Flag };
enum class ArgForm { Option, Flag, Positional };

struct ArgSpec {
    std::string_view field;
    ArgForm form;
    ValueKind kind;
    bool required = false;
    std::optional<std::string_view> default_value;
};

// A value as the parser hands it over.
using ArgValue = std::variant<std::string, Path, Words, std::uint64_t, bool>;

struct ParsedCommand {
    std::vector<std::string> path;  // command names from the top, e.g. {"space", "create"}
    std::map<std::string, ArgValue, std::less<>> values;
};

// Reads a command's parsed values; the first missing required one is kept as
// the conversion's error.
struct ArgReader {
    const ParsedCommand& parsed;
    std::optional<std::string> error;

    template <class T>
    std::optional<T> optional(std::string_view field) {
        auto it = parsed.values.find(field);
        if (it == parsed.values.end()) return std::nullopt;
        if (const T* value = std::get_if<T>(&it->second)) return *value;
        return std::nullopt;
    }
    template <class T>
    T required(std::string_view field) {
        if (auto value = optional<T>(field)) return *value;
        if (!error) error = fmt::format("the following required argument was not provided: {}", field);
        return T{};
    }
    Words words(std::string_view field) { return optional<Words>(field).value_or(Words{}); }
};

using CliConversion = CliCommand (*)(ArgReader&);

// One row of the command tree: a group with subcommands, or a command with
// its arguments, the conversion of its parsed values and its runner.
struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    std::vector<CommandSpec> subcommands;  // non-empty for a command group
    std::string_view about;
    CliConversion convert = nullptr;
    CliRunner run = nullptr;
};

// The configured top-level command with the whole tree below it.
const CommandSpec& build_cli_command();

// What the parser decided: a command to run, or text to show with an exit status.
struct ParseOutcome {
    std::optional<ParsedCommand> command;
    std::string text;        // help or error report
    bool to_stdout = false;  // help asked for
    int status = 0;          // 0 for help, 2 for failures
};

// `args` excludes the program path; `program` is the name shown in texts.
ParseOutcome parse_arguments(const std::vector<std::string>& args, std::string_view program);

// Converts a parse result into `Cli`; the error is the parser-style message.
std::variant<Cli, std::string> convert_to_cli(const ParsedCommand& parsed);

// The long option name of a field ("include_archived" -> "include-archived").
std::string long_name(std::string_view field);

}  // namespace marlinde::cli
