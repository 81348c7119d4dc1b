#include "core/records/space_type_json.hpp"

#include "core/json/json_text.hpp"

namespace marlinde {

void serialize_space_type(const SpaceType& space_type, std::string& out) {
    JsonObjectWriter object(out);
    object.string("id", space_type.id);
    object.string("name", space_type.name);
    object.integer("sortOrder", space_type.sort_order);
    serialize_space_status(object, space_type.status);
    object.boolean("isSystem", space_type.is_system);
    object.string("createdAt", space_type.created_at);
    object.string("updatedAt", space_type.updated_at);
    object.optional_string("archivedAt", space_type.archived_at);
    object.close();
}

nlohmann::json space_type_to_json_value(const SpaceType& space_type) {
    nlohmann::json value = nlohmann::json::object();
    value["id"] = space_type.id;
    value["name"] = space_type.name;
    value["sortOrder"] = space_type.sort_order;
    value["status"] = std::string(to_text(space_type.status));
    value["isSystem"] = space_type.is_system;
    value["createdAt"] = space_type.created_at;
    value["updatedAt"] = space_type.updated_at;
    value["archivedAt"] =
        space_type.archived_at ? nlohmann::json(*space_type.archived_at) : nlohmann::json(nullptr);
    return value;
}

Result<std::vector<SpaceType>> deserialize_space_type(json::JsonReader& reader) {
    return json::read<std::vector<SpaceType>>(reader);
}

Result<std::vector<SpaceType>> deserialize_space_type(std::string_view text) {
    return json::read_text<std::vector<SpaceType>>(text);
}

Result<std::vector<SpaceType>> deserialize_space_type_value(const nlohmann::json& value) {
    return json::read_value<std::vector<SpaceType>>(value);
}

const json::RecordSpec<SpaceType>& json_record_spec(std::type_identity<SpaceType>) {
    using T = SpaceType;
    static const json::RecordSpec<T> spec{"SpaceType", {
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
