#pragma once
// JSON forms of spaces and of the space status.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json/record_description.hpp"
#include "core/records/space.hpp"

namespace marlinde {

void serialize_space(const Space& space, std::string& out);
// The eight members as a generic object (sorted by name when written).
nlohmann::json space_to_json_value(const Space& space);

// A JSON array of spaces at the reader's position.
Result<std::vector<Space>> deserialize_space(json::JsonReader& reader);
Result<std::vector<Space>> deserialize_space(std::string_view text);
Result<std::vector<Space>> deserialize_space_value(const nlohmann::json& value);

const json::EnumSpec<SpaceStatus>& json_enum_spec(std::type_identity<SpaceStatus>);
const json::RecordSpec<Space>& json_record_spec(std::type_identity<Space>);

}  // namespace marlinde
