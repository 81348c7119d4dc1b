#include "core/records/item_json.hpp"

#include "core/json/json_text.hpp"

namespace marlinde {
namespace {

nlohmann::json optional_value(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

void serialize_consumable_item(const ConsumableItem& item, std::string& out) {
    JsonObjectWriter object(out);
    object.string("id", item.id);
    object.string("body", item.body);
    object.string("bodyFormat", item.body_format);
    object.string("status", to_text(item.status));
    object.string("kind", to_text(item.kind));
    object.string("queueId", to_text(item.queue_id));
    object.string("spaceId", item.space_id);
    object.string("spaceName", item.space_name);
    object.string("sortKey", item.sort_key);
    object.string("source", item.source);
    object.string("createdAt", item.created_at);
    object.string("updatedAt", item.updated_at);
    object.optional_string("deletedAt", item.deleted_at);
    object.optional_string("purgeAfter", item.purge_after);
    object.optional_string("starredAt", item.starred_at);
    serialize_item_assets(item.assets, object);
    object.close();
}

void serialize_item_list(const std::vector<ConsumableItem>& items, std::string& out) {
    append_json_array(out, items, [](const ConsumableItem& item, std::string& text) {
        serialize_consumable_item(item, text);
    });
}

nlohmann::json consumable_item_to_json_value(const ConsumableItem& item) {
    nlohmann::json value = nlohmann::json::object();
    value["id"] = item.id;
    value["body"] = item.body;
    value["bodyFormat"] = item.body_format;
    value["status"] = std::string(to_text(item.status));
    value["kind"] = std::string(to_text(item.kind));
    value["queueId"] = std::string(to_text(item.queue_id));
    value["spaceId"] = item.space_id;
    value["spaceName"] = item.space_name;
    value["sortKey"] = item.sort_key;
    value["source"] = item.source;
    value["createdAt"] = item.created_at;
    value["updatedAt"] = item.updated_at;
    value["deletedAt"] = optional_value(item.deleted_at);
    value["purgeAfter"] = optional_value(item.purge_after);
    value["starredAt"] = optional_value(item.starred_at);
    value["assets"] = item_assets_to_json_value(item.assets);
    return value;
}

Result<std::vector<ConsumableItem>> deserialize_consumable_item(json::JsonReader& reader) {
    return json::read<std::vector<ConsumableItem>>(reader);
}

Result<std::vector<ConsumableItem>> deserialize_consumable_item(std::string_view text) {
    return json::read_text<std::vector<ConsumableItem>>(text);
}

Result<std::vector<ConsumableItem>> deserialize_consumable_item_value(const nlohmann::json& value) {
    return json::read_value<std::vector<ConsumableItem>>(value);
}

const json::EnumSpec<ItemStatus>& json_enum_spec(std::type_identity<ItemStatus>) {
    static const json::EnumSpec<ItemStatus> spec{"ItemStatus", {
        {to_text(ItemStatus::Inbox), ItemStatus::Inbox},
        {to_text(ItemStatus::Deleted), ItemStatus::Deleted},
    }};
    return spec;
}

const json::EnumSpec<ItemKind>& json_enum_spec(std::type_identity<ItemKind>) {
    static const json::EnumSpec<ItemKind> spec{"ItemKind", {
        {to_text(ItemKind::Plain), ItemKind::Plain},
        {to_text(ItemKind::Question), ItemKind::Question},
    }};
    return spec;
}

const json::EnumSpec<QueueId>& json_enum_spec(std::type_identity<QueueId>) {
    static const json::EnumSpec<QueueId> spec{"QueueId", {
        {to_text(QueueId::Inbox), QueueId::Inbox},
        {to_text(QueueId::Questions), QueueId::Questions},
    }};
    return spec;
}

const json::RecordSpec<ConsumableItem>& json_record_spec(std::type_identity<ConsumableItem>) {
    using I = ConsumableItem;
    static const json::RecordSpec<I> spec{"ConsumableItem", {
        json::field("id", &I::id),
        json::field("body", &I::body),
        json::field("bodyFormat", &I::body_format),
        json::field("status", &I::status),
        json::field("kind", &I::kind),
        json::field("queueId", &I::queue_id),
        json::field("spaceId", &I::space_id),
        json::field("spaceName", &I::space_name),
        json::field("sortKey", &I::sort_key),
        json::field("source", &I::source),
        json::field("createdAt", &I::created_at),
        json::field("updatedAt", &I::updated_at),
        json::field("deletedAt", &I::deleted_at),
        json::field("purgeAfter", &I::purge_after),
        json::field("starredAt", &I::starred_at, std::nullopt),
        json::field("assets", &I::assets, {}),
    }};
    return spec;
}

}  // namespace marlinde
