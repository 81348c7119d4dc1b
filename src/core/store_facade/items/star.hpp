#pragma once
// Starring and unstarring an item.
#include <string_view>

#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde {

// Returns the item as it is afterwards; asking for the state it already has
// writes nothing and journals nothing.
Result<ConsumableItem> set_item_starred_in_store(LocalStore& store, std::string_view item_id, bool starred);

}  // namespace marlinde
