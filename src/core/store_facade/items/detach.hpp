#pragma once
// Removing one attachment from an item.
#include <string_view>

#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde {

// Deletes the asset's row, bumps the item and writes one "item.detach_asset"
// entry in one transaction; then removes the file (unless a pending entry
// still names it) and the asset's cached thumbnails.
Result<ConsumableItem> detach_asset_in_store(LocalStore& store, std::string_view item_id, std::string_view asset_id);

}  // namespace marlinde
