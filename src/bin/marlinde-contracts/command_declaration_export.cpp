/*
 * Writes the TypeScript declarations of the desktop commands from the table kDesktopCommands. For
 * a command it renders an argument object, a positional tuple and an answer type, and in a second
 * pass its argument keys with their defaults. The argument renderers all start from
 * page_arguments, so they agree on which inputs appear and in what order. They differ in how they
 * treat an argument that may be missing.
 */
#include "command_declaration_export.hpp"

#include <vector>

#include "desktop_commands/dispatch/command_list.hpp"
#include "type_export.hpp"

namespace marlinde::contracts {
namespace {

using desktop_commands::ArgumentKind;
using desktop_commands::CommandDeclaration;
using desktop_commands::CommandInput;

// Shared by members and answers, so types look the same wherever they are rendered.
constexpr RenderSettings kSettings{};

// Gives the bare type only: TextOrNull yields the same as Text. Callers add null or a question
// mark, since the object and tuple forms need them in different places.
ValueType value_type(const CommandInput& input) {
    switch (input.kind) {
        case ArgumentKind::Text:
        case ArgumentKind::TextOrNull: return text_type();
        case ArgumentKind::Boolean:
        case ArgumentKind::BooleanOrFalse: return flag_type();
        case ArgumentKind::Integer:
        case ArgumentKind::CountOrNull: return integer_type();
        case ArgumentKind::Texts: return list_of(text_type());
        case ArgumentKind::Record: return declared_type(input.contract_type);
        case ArgumentKind::RecordList: return list_of(declared_type(input.contract_type));
    }
    return text_type();
}

// The kinds read as none (or false) when the key is absent or null.
bool may_be_absent(ArgumentKind kind) {
    return kind == ArgumentKind::TextOrNull || kind == ArgumentKind::BooleanOrFalse ||
           kind == ArgumentKind::CountOrNull;
}

// The inputs the page sends: the JSON arguments, in reading order.
std::vector<const CommandInput*> page_arguments(const CommandDeclaration& command) {
    std::vector<const CommandInput*> arguments;
    // Managed inputs are not the page's to send, so they appear in none of the generated types.
    // The pointers refer to the command's own inputs rather than to copies.
    for (const CommandInput& input : command.inputs())
        if (!input.managed) arguments.push_back(&input);
    return arguments;
}

std::string member(const CommandInput& input, bool optional, const ValueType& type) {
    return std::string(input.key) + (optional ? "?: " : ": ") + render_value_type(type, kSettings);
}

}  // namespace

std::string render_argument_object(const CommandDeclaration& command) {
    std::string members;
    for (const CommandInput* input : page_arguments(command)) {
        if (!members.empty()) members += "; ";
        const bool optional = may_be_absent(input->kind);
        // A missing key and an explicit null count the same, so such a member gets both the
        // question mark and the nullable type.
        members += member(*input, optional, optional ? nullable(value_type(*input)) : value_type(*input));
    }
    // An empty object type would accept nearly any value in TypeScript; this form refuses every
    // property.
    return members.empty() ? "Record<string, never>" : "{ " + members + " }";
}

std::string render_positional_arguments(const CommandDeclaration& command) {
    // Booleans read as false may be left off the end; every other argument is
    // passed, a text or count the command may go without as null.
    const auto arguments = page_arguments(command);
    // TypeScript allows optional tuple elements only after the required ones. With text, boolean,
    // text-or-null, boolean, the count goes from 4 to 3: the last may be left off, while the
    // boolean in second place must be passed.
    std::size_t left_off_from = arguments.size();
    while (left_off_from > 0 && arguments[left_off_from - 1]->kind == ArgumentKind::BooleanOrFalse) --left_off_from;
    std::string out = "[";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const CommandInput& input = *arguments[i];
        if (i > 0) out += ", ";
        const bool left_off = i >= left_off_from;
        // Unlike in the argument object, a boolean does not become nullable here: it is given or
        // left off.
        const bool as_null = input.kind == ArgumentKind::TextOrNull || input.kind == ArgumentKind::CountOrNull;
        out += member(input, left_off, as_null ? nullable(value_type(input)) : value_type(input));
    }
    return out + "]";
}

std::string render_answer(const desktop_commands::AnswerType& answer) {
    // Without a text or contract base the answer is just null.
    ValueType type = fixed_type("null");
    if (answer.base == desktop_commands::AnswerType::Base::Text) type = text_type();
    if (answer.base == desktop_commands::AnswerType::Base::Contract) type = declared_type(answer.contract_type);
    // The list is applied before null, so both together mean a list or null, not a list whose
    // elements may be null.
    if (answer.list) type = list_of(type);
    if (answer.or_null) type = nullable(type);
    return render_value_type(type, kSettings);
}

std::string render_argument_keys(const CommandDeclaration& command) {
    std::string keys;
    std::string defaults;
    for (const CommandInput* input : page_arguments(command)) {
        if (!keys.empty()) keys += ", ";
        keys += "\"" + std::string(input->key) + "\"";
        // The key is already listed by now; only the defaults are limited to booleans. A text "id"
        // and a boolean "force" give { keys: ["id", "force"], defaults: { force: false } }.
        if (input->kind != ArgumentKind::BooleanOrFalse) continue;
        if (!defaults.empty()) defaults += ", ";
        defaults += std::string(input->key) + ": false";
    }
    return "{ keys: [" + keys + "], defaults: {" + (defaults.empty() ? "" : " " + defaults + " ") + "} }";
}

std::string export_command_declarations() {
    std::string text =
        "// The native side's commands as its command table declares them, in table\n"
        "// order: each one's argument object, its arguments in reading order and its\n"
        "// answer. Written by `marlinde-contracts export-command-declarations` (build\n"
        "// the target web_contract_types); never edited by hand.\n"
        "\n"
        "export interface CommandSignatures {\n";
    for (const CommandDeclaration& command : desktop_commands::kDesktopCommands) {
        // The name is written without quotes, so it must be a valid TypeScript property name.
        text += "    " + std::string(command.name) + ": {\n";
        text += "        args: " + render_argument_object(command) + ";\n";
        text += "        params: " + render_positional_arguments(command) + ";\n";
        text += "        result: " + render_answer(command.answer) + ";\n";
        text += "    };\n";
    }
    text +=
        "}\n"
        "\n"
        "/** A command's JSON argument keys in reading order, and the values sent for those not given. */\n"
        "export interface CommandArguments {\n"
        "    keys: readonly string[];\n"
        "    defaults: Readonly<Record<string, boolean>>;\n"
        "}\n"
        "\n"
        "export const COMMAND_ARGUMENTS: Readonly<Record<keyof CommandSignatures, CommandArguments>> = {\n";
    // Goes through the same table as above, because the Record type demands an entry for each key
    // of CommandSignatures.
    for (const CommandDeclaration& command : desktop_commands::kDesktopCommands)
        text += "    " + std::string(command.name) + ": " + render_argument_keys(command) + ",\n";
    // The text ends without a line break.
    text += "};";
    return text;
}

}  // namespace marlinde::contracts
