#pragma once
// Changes to one existing item: its body, its space, moving it to the trash
// and back. Each returns the item as read back after the change.
#include <string_view>

#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde {

// Stores the body trimmed; kind and queue stay as they are.
Result<ConsumableItem> update_item_body_in_store(LocalStore& store, std::string_view item_id, std::string_view body);
// The target space must exist and be active.
Result<ConsumableItem> update_item_space_in_store(LocalStore& store, std::string_view item_id,
                                                  std::string_view space_id);
// Marks the item deleted, purgeable 30 days later; rows and files stay.
Result<ConsumableItem> delete_item_in_store(LocalStore& store, std::string_view item_id);
Result<ConsumableItem> restore_item_in_store(LocalStore& store, std::string_view item_id);

}  // namespace marlinde
