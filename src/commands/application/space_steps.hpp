/*
 * Declares one function for each command on spaces, space types and capture preferences. Each
 * takes the store first and answers a Result, so a failure is returned as a value. Changing steps
 * answer the affected record, which saves the caller a second read.
 */
#pragma once
// The space, space-type and capture-preference steps.
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/capture.hpp"
#include "core/records/space.hpp"
#include "core/records/space_type.hpp"
#include "core/store.hpp"

namespace marlinde::application {

Result<std::vector<Space>> execute_list_spaces(LocalStore& store, bool include_archived);
// No space type becomes "space_type_other".
Result<Space> execute_create_space(LocalStore& store, std::string_view name,
                                   std::optional<std::string_view> space_type_id);
// The id comes first and the new name second; both are plain text views, so a swapped call still
// compiles.
Result<Space> execute_rename_space(LocalStore& store, std::string_view space_id, std::string_view name);
Result<Space> execute_archive_space(LocalStore& store, std::string_view space_id);
Result<Space> execute_restore_space(LocalStore& store, std::string_view space_id);
Result<Space> execute_update_space_type(LocalStore& store, std::string_view space_id, std::string_view space_type_id);

Result<std::vector<SpaceType>> execute_list_space_types(LocalStore& store, bool include_archived);
Result<SpaceType> execute_create_space_type(LocalStore& store, std::string_view name);
Result<SpaceType> execute_rename_space_type(LocalStore& store, std::string_view space_type_id, std::string_view name);
// The replacement has no default, unlike the type in execute_create_space, so the caller must
// always name one.
Result<SpaceType> execute_archive_space_type(LocalStore& store, std::string_view space_type_id,
                                             std::string_view replacement_space_type_id);
Result<SpaceType> execute_restore_space_type(LocalStore& store, std::string_view space_type_id);

// Takes the store by mutable reference although it reads, like the other steps here.
Result<CapturePreferences> execute_get_capture_preferences(LocalStore& store);
// Answers the preferences as stored, after their repair.
Result<CapturePreferences> execute_set_capture_preferences(LocalStore& store, CapturePreferences preferences);

}  // namespace marlinde::application
