#include "core/row_mapping.hpp"

#include "core/json/json_value_text.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

// An enumeration text that names no value fails as a column conversion.
template <class T>
Result<T> enum_column(Result<T> parsed) {
    if (!parsed) return sql::invalid_column_value(parsed.error().message());
    return parsed;
}

// A payload column that is not one JSON value fails as a column conversion
// with the parser's message.
Result<json::JsonValueText> read_payload(std::string_view text) {
    auto checked = json::JsonValueText::from_text(text);
    if (!checked) return sql::invalid_column_value(checked.error().message());
    return checked;
}

// The fast readers below take a row whose columns stand in place, when every
// column holds what the general reads accept, straight into the record: no
// result, no string and no lookup per column. They answer false, with the
// record partly written, for any other row, which the general reads then
// read again to name what fails. Listings run to tens of thousands of rows,
// nearly all of them well-formed.

// Text that the column rules accept: of storage class text, well-formed.
bool read_well_formed_text(const sql::Row& row, int column, std::string& out) {
    auto stored = row.stored_text_at(column);
    if (!stored || !is_valid_utf8(*stored)) return false;
    out.assign(stored->data(), stored->size());
    return true;
}

bool read_well_formed_item_row(const sql::Row& row, ConsumableItem& item) {
    if (!row.columns_begin_with(kItemSelectColumns)) return false;
    auto text = [&](int column, std::string& out) { return read_well_formed_text(row, column, out); };
    auto optional_text = [&](int column, std::optional<std::string>& out) {
        if (!row.stored_text_at(column)) {
            out.reset();
            return row.is_null_at(column);
        }
        return text(column, out.emplace());
    };
    // The names are ASCII: a text that names a value is well-formed.
    auto enumeration = [&]<class E>(int column, E& out, Result<E> (*parse)(std::string_view)) {
        auto stored = row.stored_text_at(column);
        if (!stored) return false;
        auto value = parse(*stored);
        if (!value) return false;
        out = *value;
        return true;
    };
    using C = ItemSelectColumn;
    return enumeration(C::Status, item.status, deserialize_item_status) &&
           enumeration(C::Kind, item.kind, deserialize_item_kind) &&
           enumeration(C::QueueId, item.queue_id, deserialize_queue_id) && text(C::Id, item.id) &&
           text(C::Body, item.body) && text(C::BodyFormat, item.body_format) && text(C::SpaceId, item.space_id) &&
           text(C::SpaceName, item.space_name) && text(C::SortKey, item.sort_key) && text(C::Source, item.source) &&
           text(C::CreatedAt, item.created_at) && text(C::UpdatedAt, item.updated_at) &&
           optional_text(C::DeletedAt, item.deleted_at) && optional_text(C::PurgeAfter, item.purge_after) &&
           optional_text(C::StarredAt, item.starred_at);
}

// The pending listing selects these columns in this order; they are read by
// name where they stand elsewhere.
constexpr std::array<std::string_view, 7> kPendingOpColumns{"client_op_id",    "entity_type", "entity_id", "op_type",
                                                            "payload_version", "payload",     "created_at"};
struct PendingOpColumn {
    enum : int { ClientOpId, EntityType, EntityId, OpType, PayloadVersion, Payload, CreatedAt };
};

// The payload when the stored text parses and holds no NUL byte (after
// which the parser reads nothing): such a text is well-formed UTF-8
// throughout, so the column's text rule holds for it too.
std::optional<json::JsonValueText> read_stored_payload(const sql::Row& row, int column) {
    auto stored = row.stored_text_at(column);
    if (!stored || stored->find('\0') != std::string_view::npos) return std::nullopt;
    auto checked = json::JsonValueText::from_text(*stored);
    if (!checked) return std::nullopt;
    return std::move(*checked);
}

bool read_well_formed_pending_op_row(const sql::Row& row, SyncEvent& event) {
    using C = PendingOpColumn;
    if (!row.columns_begin_with(kPendingOpColumns)) return false;
    auto payload = read_stored_payload(row, C::Payload);
    if (!payload || !read_well_formed_text(row, C::ClientOpId, event.client_op_id) ||
        !read_well_formed_text(row, C::EntityType, event.entity_type) ||
        !read_well_formed_text(row, C::EntityId, event.entity_id) ||
        !read_well_formed_text(row, C::OpType, event.op_type) ||
        !read_well_formed_text(row, C::CreatedAt, event.client_created_at))
        return false;
    auto version = row.integer_at(C::PayloadVersion);
    if (!version) return false;
    event.payload_version = *version;
    event.payload = std::move(*payload);
    return true;
}

}  // namespace

Result<void> read_item_row(const sql::Row& row, ConsumableItem& item) {
    item.assets.clear();
    if (read_well_formed_item_row(row, item)) return ok();
    // A statement that begins with ITEM_SELECT_SQL has each column at its
    // place there, where a lookup by name finds it too; other rows are read
    // by name.
    const bool in_place = row.columns_begin_with(kItemSelectColumns);
    auto at = [&](int place) -> Result<int> {
        if (in_place) return place;
        return row.index_of(kItemSelectColumns[static_cast<std::size_t>(place)]);
    };
    auto text_view = [&](int place) -> Result<std::string_view> { return row.text_view_at(TRY(at(place))); };
    // Text another tool wrote that is not well-formed is shown with U+FFFD
    // in its place: one such row never fails a whole list.
    auto lenient = [&](int place) -> std::optional<std::string> {
        auto column = at(place);
        if (!column) return std::nullopt;
        auto stored = row.stored_text_at(*column);
        if (!stored) return std::nullopt;
        return with_replacement_characters(*stored);
    };
    auto text = [&](int place) -> Result<std::string> {
        if (auto replaced = lenient(place)) return std::move(*replaced);
        return std::string(TRY(text_view(place)));
    };
    auto optional_text = [&](int place) -> Result<std::optional<std::string>> {
        if (auto replaced = lenient(place)) return std::optional<std::string>(std::move(*replaced));
        return row.optional_text_at(TRY(at(place)));
    };
    using C = ItemSelectColumn;
    auto status_text = TRY(text_view(C::Status));
    auto kind_text = TRY(text_view(C::Kind));
    auto queue_text = TRY(text_view(C::QueueId));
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
    return ok();
}

Result<ConsumableItem> map_item_row(const sql::Row& row) {
    ConsumableItem item;
    TRY(read_item_row(row, item));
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

Result<void> read_pending_op_row(const sql::Row& row, SyncEvent& event) {
    event.server_seq.reset();
    if (read_well_formed_pending_op_row(row, event)) return ok();
    using C = PendingOpColumn;
    const bool in_place = row.columns_begin_with(kPendingOpColumns);
    auto at = [&](int place) -> Result<int> {
        if (in_place) return place;
        return row.index_of(kPendingOpColumns[static_cast<std::size_t>(place)]);
    };
    auto text = [&](int place) -> Result<std::string> { return row.text_at(TRY(at(place))); };

    // A payload other than the well-formed ones above is read under the
    // text rule first, as always.
    const int payload_at = TRY(at(C::Payload));
    std::optional<json::JsonValueText> payload = read_stored_payload(row, payload_at);
    std::string_view payload_text;
    if (!payload) payload_text = TRY(row.text_view_at(payload_at));
    event.client_op_id = TRY(text(C::ClientOpId));
    event.entity_type = TRY(text(C::EntityType));
    event.entity_id = TRY(text(C::EntityId));
    event.op_type = TRY(text(C::OpType));
    const int version_at = TRY(at(C::PayloadVersion));
    event.payload_version = TRY(row.integer_at(version_at));
    if (!payload) payload = TRY(read_payload(payload_text));
    event.payload = std::move(*payload);
    event.client_created_at = TRY(text(C::CreatedAt));
    return ok();
}

Result<SyncEvent> map_pending_op_row(const sql::Row& row) {
    SyncEvent event;
    TRY(read_pending_op_row(row, event));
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
