#pragma once
// Names that pulled data brings in may already belong to another local space
// (or space type), for instance when two devices created "Work" before they
// synced. Every device settles such a clash the same way, so all converge:
// a system record keeps its name, else the one with the smaller id does; the
// other gets the name followed by " (2)", or the next free number. When the
// one that yields is already in the local store, its rename is journalled in
// the caller's transaction, like a rename the user made.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

// The name under which the space `id` (a system space when `is_system`) is to
// be written with `name`; renames another space that must yield first.
Result<std::string> settle_space_name(DbLock& db, std::string_view id, bool is_system, std::string_view name);
// The same for space types, whose names are unique by SQLite's lower().
Result<std::string> settle_space_type_name(DbLock& db, std::string_view id, bool is_system, std::string_view name);

}  // namespace marlinde
