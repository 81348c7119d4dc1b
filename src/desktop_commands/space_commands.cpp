// The space, space-type and capture-preference commands, each on the store of
// AppState in the handler. Space and space-type changes are announced on
// marlinde://items-changed; preference changes are not.
#include "commands/application/space_steps.hpp"
#include "core/records/capture_json.hpp"
#include "desktop_commands/command_support.hpp"
#include "desktop_commands/commands.hpp"

using namespace marlinde;
using namespace marlinde::desktop_commands;

namespace {

// The id of the type that archive_space_type names as replacement when the caller gives none.
constexpr std::string_view kDefaultSpaceType = "space_type_other";

}  // namespace

// A pure read, so it answers through answer_result, and nothing is announced.
[[webshell::command]] void list_spaces(CommandInvocation& invocation, bool include_archived, AppState& state) {
    answer_result(invocation, application::execute_list_spaces(*state.store, include_archived), space_list_json);
}

[[webshell::command]] void create_space(CommandInvocation& invocation, std::string name,
                                        std::optional<std::string> space_type_id, AppState& state) {
    // An absent type is passed on as absent, with no default filled in here, unlike the
    // replacement in archive_space_type. The view points into the handler's own parameter.
    answer_space_change(invocation, application::execute_create_space(*state.store, name, optional_view(space_type_id)));
}

// The name is handed on exactly as the renderer sent it; a refusal by the step comes back as its
// error.
[[webshell::command]] void rename_space(CommandInvocation& invocation, std::string space_id, std::string name,
                                        AppState& state) {
    answer_space_change(invocation, application::execute_rename_space(*state.store, space_id, name));
}

// Takes no replacement, in contrast to archiving a space type.
[[webshell::command]] void archive_space(CommandInvocation& invocation, std::string space_id, AppState& state) {
    answer_space_change(invocation, application::execute_archive_space(*state.store, space_id));
}

// Counterpart of archive_space, addressed by the same space id.
[[webshell::command]] void restore_space(CommandInvocation& invocation, std::string space_id, AppState& state) {
    answer_space_change(invocation, application::execute_restore_space(*state.store, space_id));
}

// Gives one space another type and leaves the type itself alone. That makes it a change to a
// space, so it is answered as one; rename_space_type is the command that edits a type.
[[webshell::command]] void update_space_type(CommandInvocation& invocation, std::string space_id,
                                             std::string space_type_id, AppState& state) {
    answer_space_change(invocation, application::execute_update_space_type(*state.store, space_id, space_type_id));
}

// Like list_spaces, it leaves archived entries to the caller's flag and announces nothing.
[[webshell::command]] void list_space_types(CommandInvocation& invocation, bool include_archived, AppState& state) {
    answer_result(invocation, application::execute_list_space_types(*state.store, include_archived), space_type_list_json);
}

// Type changes answer through their own helper, not the one for spaces, because the result to be
// written is a different one.
[[webshell::command]] void create_space_type(CommandInvocation& invocation, std::string name, AppState& state) {
    answer_space_type_change(invocation, application::execute_create_space_type(*state.store, name));
}

// The id selects the type and stays as it is; only the name is to change, so spaces can go on
// referring to the type by its id.
[[webshell::command]] void rename_space_type(CommandInvocation& invocation, std::string space_type_id, std::string name,
                                             AppState& state) {
    answer_space_type_change(invocation, application::execute_rename_space_type(*state.store, space_type_id, name));
}

// An absent or null replacement is the default type; a given text, even an empty one, goes as it is.
[[webshell::command]] void archive_space_type(CommandInvocation& invocation, std::string space_type_id,
                                              std::optional<std::string> replacement, AppState& state) {
    // Both branches of the choice become a string view, so a given replacement is not copied. It
    // points into the parameter, which lives until the handler ends.
    answer_space_type_change(
        invocation,
        application::execute_archive_space_type(*state.store, space_type_id, replacement ? *replacement : kDefaultSpaceType));
}

// Takes only the type's id. Any replacement named when the type was archived is not passed here.
[[webshell::command]] void restore_space_type(CommandInvocation& invocation, std::string space_type_id,
                                              AppState& state) {
    answer_space_type_change(invocation, application::execute_restore_space_type(*state.store, space_type_id));
}

// Uses the same writer as the setter below, so the renderer can read both answers in one way.
[[webshell::command]] void get_capture_preferences(CommandInvocation& invocation, AppState& state) {
    answer_result(invocation, application::execute_get_capture_preferences(*state.store), serialize_capture_preferences);
}

[[webshell::command]] void set_capture_preferences(CommandInvocation& invocation, CapturePreferences preferences,
                                                   AppState& state) {
    // The preferences are moved into the step, so the answer is written from the step's result and
    // not from the parameter, which must not be read afterwards.
    answer_result(invocation, application::execute_set_capture_preferences(*state.store, std::move(preferences)),
                  serialize_capture_preferences);
}
