#pragma once
// The item and search steps shared by the desktop commands and the CLI.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde::application {

using OptionalText = std::optional<std::string_view>;

Result<std::vector<ConsumableItem>> execute_list_items(LocalStore& store, std::string_view view, OptionalText space_id);
// The same list as its JSON text, written straight from the store's rows.
Result<std::string> execute_list_items_json(LocalStore& store, std::string_view view, OptionalText space_id);
// No limit becomes 0, which the store reads as its default.
Result<std::vector<ConsumableItem>> execute_search_items(LocalStore& store, std::string_view query,
                                                         OptionalText space_id, OptionalText space_type_id,
                                                         std::optional<std::uint64_t> limit);
Result<std::optional<ConsumableItem>> execute_get_next_item(LocalStore& store, std::string_view queue_id,
                                                            OptionalText after_item_id, OptionalText space_id);
Result<std::vector<ConsumableItem>> execute_reorder_items(LocalStore& store, std::string_view queue_id,
                                                          OptionalText space_id,
                                                          const std::vector<std::string>& item_ids);
Result<ConsumableItem> execute_delete_item(LocalStore& store, std::string_view item_id);
Result<ConsumableItem> execute_restore_item(LocalStore& store, std::string_view item_id);
// The body is passed untrimmed; the store trims it.
Result<ConsumableItem> execute_update_item_body(LocalStore& store, std::string_view item_id, std::string_view body);
Result<ConsumableItem> execute_update_item_space(LocalStore& store, std::string_view item_id,
                                                 std::string_view space_id);
Result<ConsumableItem> execute_set_item_starred(LocalStore& store, std::string_view item_id, bool starred);
// A capture without attachment drafts.
Result<ConsumableItem> execute_capture_item(LocalStore& store, std::string_view body, OptionalText queue_id,
                                            OptionalText space_id, std::string_view source);

}  // namespace marlinde::application
