/*
 * Carries out the `space` subcommands. run_space_command picks a run overload by the type held in
 * the variant; that overload opens the store, executes one step and prints what the step returned.
 * The first failure ends the command with its error, so a space is printed only after its step has
 * succeeded.
 */
#include <string>
#include <type_traits>

#include "bin/marlinde/commands/runners.hpp"
#include "bin/marlinde/commands/printers.hpp"
#include "bin/marlinde/commands/store_open.hpp"
#include "bin/marlinde/output.hpp"
#include "commands/application/space_steps.hpp"

namespace marlinde::cli {
namespace {

Result<void> run(const SpaceTypes& command) {
    auto store = TRY(open_cli_store(command.db));
    auto space_types = TRY(application::execute_list_space_types(store, false));
    return print_space_type_list(space_types);
}

Result<void> run(const SpaceList& command) {
    auto store = TRY(open_cli_store(command.db));
    auto spaces = TRY(application::execute_list_spaces(store, command.include_archived));
    return print_space_list(spaces);
}

Result<void> run(const SpaceCreate& command) {
    auto store = TRY(open_cli_store(command.db));
    // Joined after the store is opened, so a database that cannot be opened is reported ahead of a
    // bad name.
    std::string name = TRY(join_text_args(command.name, "space name"));
    // Views the string inside command, which outlives the call; a type that was not given stays
    // empty.
    std::optional<std::string_view> space_type;
    if (command.space_type) space_type = *command.space_type;
    auto space = TRY(application::execute_create_space(store, name, space_type));
    return print_space(space);
}

Result<void> run(const SpaceRename& command) {
    auto store = TRY(open_cli_store(command.db));
    std::string name = TRY(join_text_args(command.name, "space name"));
    auto space = TRY(application::execute_rename_space(store, command.space_id, name));
    return print_space(space);
}

Result<void> run(const SpaceArchive& command) {
    auto store = TRY(open_cli_store(command.db));
    auto space = TRY(application::execute_archive_space(store, command.space_id));
    return print_space(space);
}

Result<void> run(const SpaceRestore& command) {
    auto store = TRY(open_cli_store(command.db));
    auto space = TRY(application::execute_restore_space(store, command.space_id));
    return print_space(space);
}

}  // namespace

Result<void> run_space_command(const SpaceCommand& command) {
    // Each alternative of SpaceCommand needs a run overload above, or this does not compile.
    return std::visit([](const auto& chosen) { return run(chosen); }, command);
}

}  // namespace marlinde::cli
