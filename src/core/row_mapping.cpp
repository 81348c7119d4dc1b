#include "core/row_mapping.hpp"

#include <nlohmann/json.hpp>

#include "core/json/json_text.hpp"

namespace marlinde {
namespace {

// An enumeration text that names no value fails as a column conversion.
template <class T>
Result<T> enum_column(Result<T> parsed) {
    if (!parsed) return sql::invalid_column_value(parsed.error().message());
    return parsed;
}

Result<nlohmann::json> parse_payload(const std::string& text) {
    auto parsed = json::parse_json(text);
    if (!parsed) return sql::invalid_column_value(parsed.error().message());
    return parsed;
}

}  // namespace

Result<ConsumableItem> map_item_row(const sql::Row& row) {
    // A statement that begins with ITEM_SELECT_SQL has each column at its
    // place there, where a lookup by name finds it too; other rows are read
    // by name.
    const bool in_place = row.columns_begin_with(kItemSelectColumns);
    auto at = [&](int place) -> Result<int> {
        if (in_place) return place;
        return row.index_of(kItemSelectColumns[static_cast<std::size_t>(place)]);
    };
    auto text_view = [&](int place) -> Result<std::string_view> { return row.text_view_at(TRY(at(place))); };
    auto text = [&](int place) -> Result<std::string> { return std::string(TRY(text_view(place))); };
    auto optional_text = [&](int place) -> Result<std::optional<std::string>> {
        return row.optional_text_at(TRY(at(place)));
    };
    using C = ItemSelectColumn;
    auto status_text = TRY(text_view(C::Status));
    auto kind_text = TRY(text_view(C::Kind));
    auto queue_text = TRY(text_view(C::QueueId));
    ConsumableItem item;
    item.id = TRY(text(C::Id));
    item.body = TRY(text(C::Body));
    item.body_format = TRY(text(C::BodyFormat));
    item.status = TRY(enum_column(deserialize_item_status(status_text)));
    item.kind = TRY(enum_column(deserialize_item_kind(kind_text)));
    item.queue_id = TRY(enum_column(deserialize_queue_id(queue_text)));
    item.space_id = TRY(text(C::SpaceId));
    item.space_name = TRY(text(C::SpaceName));
    item.sort_key = TRY(text(C::SortKey));
    item.source = TRY(text(C::Source));
    item.created_at = TRY(text(C::CreatedAt));
    item.updated_at = TRY(text(C::UpdatedAt));
    item.deleted_at = TRY(optional_text(C::DeletedAt));
    item.purge_after = TRY(optional_text(C::PurgeAfter));
    item.starred_at = TRY(optional_text(C::StarredAt));
    return item;
}

Result<ItemAsset> map_item_asset_row(const sql::Row& row) {
    auto mode_text = TRY(row.text("capture_mode"));
    ItemAsset asset;
    asset.id = TRY(row.text("id"));
    asset.item_id = TRY(row.text("item_id"));
    asset.kind = TRY(row.text("kind"));
    asset.capture_mode = TRY(enum_column(deserialize_capture_mode(mode_text)));
    asset.mime_type = TRY(row.text("mime_type"));
    asset.filename = TRY(row.text("filename"));
    asset.relative_path = TRY(row.text("relative_path"));
    asset.size_bytes = TRY(row.integer("size_bytes"));
    asset.sha256 = TRY(row.text("sha256"));
    asset.width = TRY(row.integer("width"));
    asset.height = TRY(row.integer("height"));
    asset.created_at = TRY(row.text("created_at"));
    return asset;
}

Result<Space> map_space_row(const sql::Row& row) {
    auto status_text = TRY(row.text("status"));
    Space space;
    space.id = TRY(row.text("id"));
    space.name = TRY(row.text("name"));
    space.space_type_id = TRY(row.text("space_type_id"));
    space.status = TRY(enum_column(deserialize_space_status(status_text)));
    space.is_system = TRY(row.flag("is_system"));
    space.created_at = TRY(row.text("created_at"));
    space.updated_at = TRY(row.text("updated_at"));
    space.archived_at = TRY(row.optional_text("archived_at"));
    return space;
}

Result<SpaceType> map_space_type_row(const sql::Row& row) {
    auto status_text = TRY(row.text("status"));
    SpaceType type;
    type.id = TRY(row.text("id"));
    type.name = TRY(row.text("name"));
    type.sort_order = TRY(row.integer("sort_order"));
    type.status = TRY(enum_column(deserialize_space_status(status_text)));
    type.is_system = TRY(row.flag("is_system"));
    type.created_at = TRY(row.text("created_at"));
    type.updated_at = TRY(row.text("updated_at"));
    type.archived_at = TRY(row.optional_text("archived_at"));
    return type;
}

Result<SyncEvent> map_pending_op_row(const sql::Row& row) {
    auto payload_text = TRY(row.text("payload"));
    SyncEvent event;
    event.client_op_id = TRY(row.text("client_op_id"));
    event.entity_type = TRY(row.text("entity_type"));
    event.entity_id = TRY(row.text("entity_id"));
    event.op_type = TRY(row.text("op_type"));
    event.payload_version = TRY(row.integer("payload_version"));
    event.payload = TRY(parse_payload(payload_text));
    event.client_created_at = TRY(row.text("created_at"));
    return event;
}

Result<std::pair<std::string, std::string>> map_sync_state_row(const sql::Row& row) {
    auto key = TRY(row.text_at(0));
    auto value = TRY(row.text_at(1));
    return std::pair{std::move(key), std::move(value)};
}

Result<std::string> map_pending_asset_payload_row(const sql::Row& row) { return row.text_at(0); }

Result<std::string> map_table_info_name(const sql::Row& row) { return row.text("name"); }

}  // namespace marlinde
