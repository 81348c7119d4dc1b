#include "core/records/sync_json.hpp"

#include "core/json/json_text.hpp"

namespace marlinde {

void serialize_sync_event(const SyncEvent& event, std::string& out) {
    JsonObjectWriter object(out);
    object.string("clientOpId", event.client_op_id);
    object.string("entityType", event.entity_type);
    object.string("entityId", event.entity_id);
    object.string("opType", event.op_type);
    object.integer("payloadVersion", event.payload_version);
    object.value("payload", event.payload);
    object.string("clientCreatedAt", event.client_created_at);
    object.optional_integer("serverSeq", event.server_seq);
    object.close();
}

nlohmann::json sync_snapshot_to_json_value(const SyncSnapshot& snapshot) {
    nlohmann::json space_types = nlohmann::json::array();
    for (const SpaceType& space_type : snapshot.space_types) space_types.push_back(space_type_to_json_value(space_type));
    nlohmann::json spaces = nlohmann::json::array();
    for (const Space& space : snapshot.spaces) spaces.push_back(space_to_json_value(space));
    nlohmann::json items = nlohmann::json::array();
    for (const ConsumableItem& item : snapshot.items) items.push_back(consumable_item_to_json_value(item));

    nlohmann::json value = nlohmann::json::object();
    value["payloadVersion"] = snapshot.payload_version;
    value["createdAt"] = snapshot.created_at;
    value["spaceTypes"] = std::move(space_types);
    value["spaces"] = std::move(spaces);
    value["items"] = std::move(items);
    return value;
}

Result<std::vector<SyncEvent>> deserialize_sync_event(json::JsonReader& reader) {
    return json::read<std::vector<SyncEvent>>(reader);
}

Result<std::vector<SyncEvent>> deserialize_sync_event(std::string_view text) {
    return json::read_text<std::vector<SyncEvent>>(text);
}

Result<std::vector<SyncPushAck>> deserialize_sync_push_ack(json::JsonReader& reader) {
    return json::read<std::vector<SyncPushAck>>(reader);
}

Result<std::vector<SyncPushAck>> deserialize_sync_push_ack(std::string_view text) {
    return json::read_text<std::vector<SyncPushAck>>(text);
}

Result<std::optional<SyncSnapshot>> deserialize_sync_snapshot(json::JsonReader& reader) {
    return json::read<std::optional<SyncSnapshot>>(reader);
}

Result<std::optional<SyncSnapshot>> deserialize_sync_snapshot(std::string_view text) {
    return json::read_text<std::optional<SyncSnapshot>>(text);
}

Result<std::optional<SyncSnapshot>> deserialize_sync_snapshot_value(const nlohmann::json& value) {
    return json::read_value<std::optional<SyncSnapshot>>(value);
}

const json::RecordSpec<SyncEvent>& json_record_spec(std::type_identity<SyncEvent>) {
    using E = SyncEvent;
    static const json::RecordSpec<E> spec{"SyncEvent", {
        json::field("clientOpId", &E::client_op_id),
        json::field("entityType", &E::entity_type),
        json::field("entityId", &E::entity_id),
        json::field("opType", &E::op_type),
        json::field("payloadVersion", &E::payload_version),
        json::field("payload", &E::payload),
        json::field("clientCreatedAt", &E::client_created_at),
        json::field("serverSeq", &E::server_seq),
    }};
    return spec;
}

const json::RecordSpec<SyncPushAck>& json_record_spec(std::type_identity<SyncPushAck>) {
    static const json::RecordSpec<SyncPushAck> spec{"SyncPushAck", {
        json::field("clientOpId", &SyncPushAck::client_op_id),
        json::field("serverSeq", &SyncPushAck::server_seq),
    }};
    return spec;
}

const json::RecordSpec<SyncSnapshot>& json_record_spec(std::type_identity<SyncSnapshot>) {
    using S = SyncSnapshot;
    static const json::RecordSpec<S> spec{"SyncSnapshot", {
        json::field("payloadVersion", &S::payload_version),
        json::field("createdAt", &S::created_at),
        json::field("spaceTypes", &S::space_types, {}),
        json::field("spaces", &S::spaces),
        json::field("items", &S::items),
    }};
    return spec;
}

}  // namespace marlinde
