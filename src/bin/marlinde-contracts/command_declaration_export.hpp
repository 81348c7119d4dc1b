#pragma once
// `export-command-declarations`: the web UI's declarations of the native
// commands, written from the rows of the command list: for each command its
// argument object, its arguments in reading order (as the page's desktop API
// takes them), its answer, and at run time its argument keys with the values
// sent for those not given. Managed state inputs never reach the page.
#include <string>

#include "desktop_commands/dispatch/command_declarations.hpp"

namespace marlinde::contracts {

// "{ view: string; spaceId?: string | null }", "Record<string, never>" for none.
std::string render_argument_object(const desktop_commands::CommandDeclaration& command);
// "[view: string, spaceId: string | null]"
std::string render_positional_arguments(const desktop_commands::CommandDeclaration& command);
// "Array<ConsumableItem>", "string | null", "null", ...
std::string render_answer(const desktop_commands::AnswerType& answer);
// "{ keys: ["includeArchived"], defaults: { includeArchived: false } }"
std::string render_argument_keys(const desktop_commands::CommandDeclaration& command);

// The TypeScript module of every command of the list, no final line feed.
std::string export_command_declarations();

}  // namespace marlinde::contracts
