#pragma once
// Spaces: listing, creating, renaming, archiving, restoring and moving them
// to another space type. System spaces can be listed and restored only.
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/space.hpp"
#include "core/store.hpp"

namespace marlinde {

// System spaces first, then by lower-case name, then by creation time.
Result<std::vector<Space>> list_spaces_in_store(LocalStore& store, bool include_archived);
// Names are unique by full Unicode lower case, archived spaces included; the
// type must exist and be active.
Result<Space> create_space_in_store(LocalStore& store, std::string_view name, std::string_view space_type_id);
Result<Space> rename_space_in_store(LocalStore& store, std::string_view space_id, std::string_view name);
Result<Space> archive_space_in_store(LocalStore& store, std::string_view space_id);
Result<Space> restore_space_in_store(LocalStore& store, std::string_view space_id);
Result<Space> update_space_type_in_store(LocalStore& store, std::string_view space_id, std::string_view space_type_id);

}  // namespace marlinde
