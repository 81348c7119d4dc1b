/*
 * Carries the space, space-type and capture-preference commands to the store, one store call for
 * each step. Names and ids are passed on unchecked, which leaves validation to the store, and
 * failures come back with their outermost message and kind. The one value filled in here is the
 * default type of a new space.
 */
#include "commands/application/space_steps.hpp"

#include "commands/application/step_result.hpp"
#include "core/queries.hpp"
#include "core/store_facade/preferences/capture_preferences.hpp"
#include "core/store_facade/spaces/space_types.hpp"
#include "core/store_facade/spaces/spaces.hpp"

namespace marlinde::application {

Result<std::vector<Space>> execute_list_spaces(LocalStore& store, bool include_archived) {
    // The flag goes straight to the store, so no filtering of archived spaces happens in this
    // layer.
    return as_text_error(list_spaces_in_store(store, include_archived));
}

Result<Space> execute_create_space(LocalStore& store, std::string_view name,
                                   std::optional<std::string_view> space_type_id) {
    // The default applies to an absent type alone. An empty text counts as present and is passed
    // to the store as it is. "Deep Work" without a type gets "space_type_other".
    return as_text_error(create_space_in_store(store, name, space_type_id.value_or(kOtherSpaceTypeId)));
}

Result<Space> execute_rename_space(LocalStore& store, std::string_view space_id, std::string_view name) {
    return as_text_error(rename_space_in_store(store, space_id, name));
}

Result<Space> execute_archive_space(LocalStore& store, std::string_view space_id) {
    return as_text_error(archive_space_in_store(store, space_id));
}

Result<Space> execute_restore_space(LocalStore& store, std::string_view space_id) {
    return as_text_error(restore_space_in_store(store, space_id));
}

Result<Space> execute_update_space_type(LocalStore& store, std::string_view space_id, std::string_view space_type_id) {
    return as_text_error(update_space_type_in_store(store, space_id, space_type_id));
}

Result<std::vector<SpaceType>> execute_list_space_types(LocalStore& store, bool include_archived) {
    return as_text_error(list_space_types_in_store(store, include_archived));
}

Result<SpaceType> execute_create_space_type(LocalStore& store, std::string_view name) {
    return as_text_error(create_space_type_in_store(store, name));
}

Result<SpaceType> execute_rename_space_type(LocalStore& store, std::string_view space_type_id, std::string_view name) {
    return as_text_error(rename_space_type_in_store(store, space_type_id, name));
}

Result<SpaceType> execute_archive_space_type(LocalStore& store, std::string_view space_type_id,
                                             std::string_view replacement_space_type_id) {
    // Both arguments are type ids of the same C++ type, so the compiler will not notice a swap:
    // the type to archive comes first, its replacement second.
    return as_text_error(archive_space_type_in_store(store, space_type_id, replacement_space_type_id));
}

Result<SpaceType> execute_restore_space_type(LocalStore& store, std::string_view space_type_id) {
    return as_text_error(restore_space_type_in_store(store, space_type_id));
}

Result<CapturePreferences> execute_get_capture_preferences(LocalStore& store) {
    return as_text_error(read_capture_preferences(store));
}

Result<CapturePreferences> execute_set_capture_preferences(LocalStore& store, CapturePreferences preferences) {
    // The preferences are taken by value and moved on. The answer is what the write returned, so a
    // caller should go on with that and not with its own copy.
    return as_text_error(write_capture_preferences(store, std::move(preferences)));
}

}  // namespace marlinde::application
