#pragma once
// JSON forms of item assets: the generic value form (journal payloads, sync
// requests) and the list readers; the text form follows from the record's
// description.
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json/record_description.hpp"
#include "core/records/item_asset.hpp"

namespace marlinde {

// The twelve members as a generic object, so written by name order.
nlohmann::json item_asset_to_json_value(const ItemAsset& asset);
nlohmann::json item_assets_to_json_value(const std::vector<ItemAsset>& assets);
nlohmann::json json_string_value(std::string_view text);

// A JSON array of assets at the reader's position.
Result<std::vector<ItemAsset>> deserialize_item_asset(json::JsonReader& reader);
Result<std::vector<ItemAsset>> deserialize_item_asset(std::string_view text);
Result<std::vector<ItemAsset>> deserialize_item_asset_value(const nlohmann::json& value);

const json::RecordSpec<ItemAsset>& json_record_spec(std::type_identity<ItemAsset>);

}  // namespace marlinde
