#pragma once
// Spaces taken by their name rather than their id, for the command line's
// "--space NAME": a lookup, and a find-or-create. Names match through their
// normalized (full Unicode lower-case) form.
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/records/space.hpp"
#include "core/store.hpp"

namespace marlinde {

// The space of that name, active or archived; none when there is no such space.
Result<std::optional<Space>> find_space_by_name(LocalStore& store, std::string_view name);
// The active space of that name, created as a "space_type_other" space when
// none exists; an archived match fails with "space is archived".
Result<Space> ensure_space_by_name(LocalStore& store, std::string_view name);

}  // namespace marlinde
