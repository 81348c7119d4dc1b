/*
 * Writes and reads spaces as JSON through the generic json layer, driven by the status and member
 * tables below. Both directions use the same tables, so a change to one alters what is written and
 * what is accepted.
 */
#include "core/records/space_json.hpp"

namespace marlinde {

void serialize_space(const Space& space, std::string& out) { json::write(space, out); }

nlohmann::json space_to_json_value(const Space& space) { return json::to_value(space); }

// Expects an array of spaces; a lone space object is refused.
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
    static const json::EnumSpec<SpaceStatus> spec{"SpaceStatus",
                                                  {
                                                      {to_text(SpaceStatus::Active), SpaceStatus::Active},
                                                      {to_text(SpaceStatus::Archived), SpaceStatus::Archived},
                                                  }};
    return spec;
}

const json::RecordSpec<Space>& json_record_spec(std::type_identity<Space>) {
    // Field order is the written order and the positions of the array form. An absent spaceTypeId
    // becomes "space_type_other", but null is refused. Its default does not shorten the array
    // form, because members without a default follow it; eight values are needed.
    static const json::RecordSpec<Space> spec{
        "Space",
        {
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
