#pragma once
// JSON forms of items: the compact writers and the list readers.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json/record_description.hpp"
#include "core/records/item.hpp"
#include "core/records/item_asset_json.hpp"

namespace marlinde {

void serialize_consumable_item(const ConsumableItem& item, std::string& out);
void serialize_item_list(const std::vector<ConsumableItem>& items, std::string& out);
// The sixteen members as a generic object (sorted by name when written).
nlohmann::json consumable_item_to_json_value(const ConsumableItem& item);

// A JSON array of items at the reader's position.
Result<std::vector<ConsumableItem>> deserialize_consumable_item(json::JsonReader& reader);
Result<std::vector<ConsumableItem>> deserialize_consumable_item(std::string_view text);
Result<std::vector<ConsumableItem>> deserialize_consumable_item_value(const nlohmann::json& value);

const json::EnumSpec<ItemStatus>& json_enum_spec(std::type_identity<ItemStatus>);
const json::EnumSpec<ItemKind>& json_enum_spec(std::type_identity<ItemKind>);
const json::EnumSpec<QueueId>& json_enum_spec(std::type_identity<QueueId>);
const json::RecordSpec<ConsumableItem>& json_record_spec(std::type_identity<ConsumableItem>);

}  // namespace marlinde
