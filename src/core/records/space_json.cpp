#include "core/records/space_json.hpp"

namespace marlinde {

void serialize_space(const Space& space, std::string& out) {
    JsonObjectWriter object(out);
    object.string("id", space.id);
    object.string("name", space.name);
    object.string("spaceTypeId", space.space_type_id);
    serialize_space_status(object, space.status);
    object.boolean("isSystem", space.is_system);
    object.string("createdAt", space.created_at);
    object.string("updatedAt", space.updated_at);
    object.optional_string("archivedAt", space.archived_at);
    object.close();
}

void serialize_space_status(JsonObjectWriter& record, SpaceStatus status) {
    record.string("status", to_text(status));
}

nlohmann::json space_to_json_value(const Space& space) {
    nlohmann::json value = nlohmann::json::object();
    value["id"] = space.id;
    value["name"] = space.name;
    value["spaceTypeId"] = space.space_type_id;
    value["status"] = std::string(to_text(space.status));
    value["isSystem"] = space.is_system;
    value["createdAt"] = space.created_at;
    value["updatedAt"] = space.updated_at;
    value["archivedAt"] = space.archived_at ? nlohmann::json(*space.archived_at) : nlohmann::json(nullptr);
    return value;
}

Result<std::vector<Space>> deserialize_space(json::JsonReader& reader) {
    return json::read<std::vector<Space>>(reader);
}

Result<std::vector<Space>> deserialize_space(std::string_view text) {
    return json::read_text<std::vector<Space>>(text);
}

Result<std::vector<Space>> deserialize_space_value(const nlohmann::json& value) {
    return json::read_value<std::vector<Space>>(value);
}

const json::EnumSpec<SpaceStatus>& json_enum_spec(std::type_identity<SpaceStatus>) {
    static const json::EnumSpec<SpaceStatus> spec{"SpaceStatus", {
        {to_text(SpaceStatus::Active), SpaceStatus::Active},
        {to_text(SpaceStatus::Archived), SpaceStatus::Archived},
    }};
    return spec;
}

const json::RecordSpec<Space>& json_record_spec(std::type_identity<Space>) {
    static const json::RecordSpec<Space> spec{"Space", {
        json::field("id", &Space::id),
        json::field("name", &Space::name),
        json::field("spaceTypeId", &Space::space_type_id, std::string("space_type_other")),
        json::field("status", &Space::status),
        json::field("isSystem", &Space::is_system),
        json::field("createdAt", &Space::created_at),
        json::field("updatedAt", &Space::updated_at),
        json::field("archivedAt", &Space::archived_at),
    }};
    return spec;
}

}  // namespace marlinde
