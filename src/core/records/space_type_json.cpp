/*
 * Reads and writes space types by passing them to the json templates, with one spec as the source
 * of member names, order and defaults.
 */
#include "core/records/space_type_json.hpp"

namespace marlinde {

void serialize_space_type(const SpaceType& space_type, std::string& out) { json::write(space_type, out); }

nlohmann::json space_type_to_json_value(const SpaceType& space_type) { return json::to_value(space_type); }

Result<std::vector<SpaceType>> deserialize_space_type(json::JsonReader& reader) {
    return json::read<std::vector<SpaceType>>(reader);
}

Result<std::vector<SpaceType>> deserialize_space_type(std::string_view text) {
    return json::read_text<std::vector<SpaceType>>(text);
}

Result<std::vector<SpaceType>> deserialize_space_type_value(const nlohmann::json& value) {
    return json::read_value<std::vector<SpaceType>>(value);
}

// The unnamed argument only selects the overload. A third argument to json::field is the value for
// a missing member, so id, name, sortOrder and isSystem are required. The order of the fields is
// also the order of the written text and of the array form, so moving one changes both.
const json::RecordSpec<SpaceType>& json_record_spec(std::type_identity<SpaceType>) {
    using T = SpaceType;
    // Built on the first call and then reused, so the returned reference stays valid between
    // calls.
    static const json::RecordSpec<T> spec{"SpaceType",
                                          {
                                              json::field("id", &T::id),
                                              json::field("name", &T::name),
                                              json::field("sortOrder", &T::sort_order),
                                              json::field("status", &T::status, SpaceStatus::Active),
                                              json::field("isSystem", &T::is_system),
                                              json::field("createdAt", &T::created_at, std::string()),
                                              json::field("updatedAt", &T::updated_at, std::string()),
                                              json::field("archivedAt", &T::archived_at, std::nullopt),
                                          }};
    return spec;
}

}  // namespace marlinde
