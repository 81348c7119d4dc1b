#pragma once
// Turns one row of a local-database query into one record. Columns are found
// by name (see sql::Row); a bad value fails the row, and with it the query.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/records/item_asset.hpp"
#include "core/records/space.hpp"
#include "core/records/space_type.hpp"
#include "core/records/sync_records.hpp"
#include "core/sqlite/db.hpp"

namespace marlinde {

// The head of every item query: each item joined to its space. Callers append
// their clauses after the final line feed. An item whose space row is gone is
// never returned (inner join).
inline constexpr std::string_view ITEM_SELECT_SQL =
    "\n"
    "    select\n"
    "        i.id,\n"
    "        i.body,\n"
    "        i.body_format,\n"
    "        i.status,\n"
    "        i.kind,\n"
    "        i.queue_id,\n"
    "        i.space_id,\n"
    "        s.name as space_name,\n"
    "        i.sort_key,\n"
    "        i.source,\n"
    "        i.created_at,\n"
    "        i.updated_at,\n"
    "        i.deleted_at,\n"
    "        i.purge_after,\n"
    "        i.starred_at\n"
    "    from items i\n"
    "    join spaces s on s.id = i.space_id\n";

// ITEM_SELECT_SQL's result columns by name, in their order, and their places.
inline constexpr std::array<std::string_view, 15> kItemSelectColumns{
    "id",       "body",   "body_format", "status",     "kind",       "queue_id",    "space_id",  "space_name",
    "sort_key", "source", "created_at",  "updated_at", "deleted_at", "purge_after", "starred_at"};
struct ItemSelectColumn {
    enum : int {
        Id,
        Body,
        BodyFormat,
        Status,
        Kind,
        QueueId,
        SpaceId,
        SpaceName,
        SortKey,
        Source,
        CreatedAt,
        UpdatedAt,
        DeletedAt,
        PurgeAfter,
        StarredAt,
    };
};

// A row of a statement that begins with ITEM_SELECT_SQL; `assets` is left empty.
Result<ConsumableItem> map_item_row(const sql::Row& row);
// The same into a record in place (a long listing need not move each one).
Result<void> read_item_row(const sql::Row& row, ConsumableItem& item);
// A row holding the twelve item_assets columns under their own names.
Result<ItemAsset> map_item_asset_row(const sql::Row& row);
// A row of "select * from spaces ...".
Result<Space> map_space_row(const sql::Row& row);
// A row of "select * from space_types ...".
Result<SpaceType> map_space_type_row(const sql::Row& row);
// A pending op_log row; the payload must parse as one JSON value. `server_seq`
// stays absent whatever the row holds.
Result<SyncEvent> map_pending_op_row(const sql::Row& row);
// The same into a record in place.
Result<void> read_pending_op_row(const sql::Row& row, SyncEvent& event);
// "select key, value from sync_state": positions 0 and 1.
Result<std::pair<std::string, std::string>> map_sync_state_row(const sql::Row& row);
// The journal payload at position 0 of the pending asset-path query.
Result<std::string> map_pending_asset_payload_row(const sql::Row& row);
// The `name` column of a "pragma table_info(...)" row.
Result<std::string> map_table_info_name(const sql::Row& row);

}  // namespace marlinde
