#pragma once
// JSON forms of space types.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json/record_description.hpp"
#include "core/records/space_json.hpp"
#include "core/records/space_type.hpp"

namespace marlinde {

void serialize_space_type(const SpaceType& space_type, std::string& out);
// The eight members as a generic object (sorted by name when written).
nlohmann::json space_type_to_json_value(const SpaceType& space_type);

// A JSON array of space types at the reader's position.
Result<std::vector<SpaceType>> deserialize_space_type(json::JsonReader& reader);
Result<std::vector<SpaceType>> deserialize_space_type(std::string_view text);
Result<std::vector<SpaceType>> deserialize_space_type_value(const nlohmann::json& value);

const json::RecordSpec<SpaceType>& json_record_spec(std::type_identity<SpaceType>);

}  // namespace marlinde
