/*
 * Looks a space name up in the store and hands back its id; without a name it returns before any
 * lookup.
 */
#include "bin/marlinde/commands/space_arg.hpp"

#include "core/store_facade/spaces/space_by_name.hpp"

namespace marlinde::cli {

Result<std::optional<std::string>> resolve_space_arg(LocalStore& store, const std::optional<std::string>& space) {
    if (!space) return std::optional<std::string>();
    auto found = TRY(find_space_by_name(store, *space));
    if (!found) return Error("space not found: " + *space);
    return std::optional<std::string>(std::move(found->id));
}

}  // namespace marlinde::cli
