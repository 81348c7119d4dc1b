#pragma once
// Space types: listing, creating, renaming, archiving with a replacement and
// restoring. System types can be listed and used, never changed.
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/space_type.hpp"
#include "core/store.hpp"

namespace marlinde {

// By sort order, then by name.
Result<std::vector<SpaceType>> list_space_types_in_store(LocalStore& store, bool include_archived);
// Placed after every existing type (archived ones count). Names are compared
// with SQLite's lower(), which folds ASCII letters only.
Result<SpaceType> create_space_type_in_store(LocalStore& store, std::string_view name);
Result<SpaceType> rename_space_type_in_store(LocalStore& store, std::string_view space_type_id, std::string_view name);
// Moves every space of the type (archived spaces too) to the active
// replacement, then archives the type, all in one transaction. An archived
// type is returned unchanged.
Result<SpaceType> archive_space_type_in_store(LocalStore& store, std::string_view space_type_id,
                                              std::string_view replacement_space_type_id);
// Spaces moved away on archive stay with their replacement.
Result<SpaceType> restore_space_type_in_store(LocalStore& store, std::string_view space_type_id);

}  // namespace marlinde
