/*
 * Converts items to and from JSON by handing them to the generic json layer, which works from the
 * tables built here. The record table ties member names to fields and the enumeration tables tie
 * texts to values, so writing and reading share one description. A table is picked by overload on
 * std::type_identity of the type being handled. A list read from text, from an open reader or from
 * a parsed value succeeds or fails as a whole.
 */
#include "core/records/item_json.hpp"

namespace marlinde {
void serialize_consumable_item(const ConsumableItem& item, std::string& out) { json::write(item, out); }

void serialize_item_list(const std::vector<ConsumableItem>& items, std::string& out) { json::write(items, out); }

nlohmann::json consumable_item_to_json_value(const ConsumableItem& item) { return json::to_value(item); }

// Returns a list in spite of the singular name: a lone item object is refused as InvalidType, so a
// single item must be wrapped in an array.
Result<std::vector<ConsumableItem>> deserialize_consumable_item(json::JsonReader& reader) {
    return json::read<std::vector<ConsumableItem>>(reader);
}

Result<std::vector<ConsumableItem>> deserialize_consumable_item(std::string_view text) {
    return json::read_text<std::vector<ConsumableItem>>(text);
}

// Repeated members go unnoticed here, because a parsed nlohmann object holds each name once; the
// text overload reports them as DuplicateMember.
Result<std::vector<ConsumableItem>> deserialize_consumable_item_value(const nlohmann::json& value) {
    return json::read_value<std::vector<ConsumableItem>>(value);
}

// The texts come from to_text and are matched with case: "deleted" is read, "Deleted" is an
// unknown value.
const json::EnumSpec<ItemStatus>& json_enum_spec(std::type_identity<ItemStatus>) {
    static const json::EnumSpec<ItemStatus> spec{"ItemStatus",
                                                 {
                                                     {to_text(ItemStatus::Inbox), ItemStatus::Inbox},
                                                     {to_text(ItemStatus::Deleted), ItemStatus::Deleted},
                                                 }};
    return spec;
}

const json::EnumSpec<ItemKind>& json_enum_spec(std::type_identity<ItemKind>) {
    static const json::EnumSpec<ItemKind> spec{"ItemKind",
                                               {
                                                   {to_text(ItemKind::Plain), ItemKind::Plain},
                                                   {to_text(ItemKind::Question), ItemKind::Question},
                                               }};
    return spec;
}

// The text here is the plural "questions"; the item kind's "question" is refused as a queue.
const json::EnumSpec<QueueId>& json_enum_spec(std::type_identity<QueueId>) {
    static const json::EnumSpec<QueueId> spec{"QueueId",
                                              {
                                                  {to_text(QueueId::Inbox), QueueId::Inbox},
                                                  {to_text(QueueId::Questions), QueueId::Questions},
                                              }};
    return spec;
}

const json::RecordSpec<ConsumableItem>& json_record_spec(std::type_identity<ConsumableItem>) {
    using I = ConsumableItem;
    // The order of the fields is part of the format: objects are written in it and the array form
    // is read by position. The last two have defaults, so the array form may stop after fourteen
    // values. An absent "assets" becomes an empty list, but an explicit null is refused, since the
    // default stands in for absence alone.
    static const json::RecordSpec<I> spec{"ConsumableItem",
                                          {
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
