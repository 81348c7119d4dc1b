#pragma once
// The --space filter of `list` and `search`: a space name to its id.
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde::cli {

// No value gives no filter; a name of no space (active or archived) fails
// with "space not found: " and the value as typed.
Result<std::optional<std::string>> resolve_space_arg(LocalStore& store, const std::optional<std::string>& space);

}  // namespace marlinde::cli
