#include "core/queries.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/row_mapping.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

constexpr std::size_t kAssetChunkSize = 999;  // SQLite's historical bound-parameter limit
constexpr std::int64_t kSortOrderStep = 10;
constexpr std::size_t kItemGrowthThreshold = 256;

constexpr std::string_view kUpsertSpaceTypeSql =
    "insert into space_types (\n"
    "            id, name, sort_order, status, is_system, created_at, updated_at, archived_at\n"
    "         ) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)\n"
    "         on conflict(id) do update set\n"
    "            name = excluded.name,\n"
    "            sort_order = excluded.sort_order,\n"
    "            status = excluded.status,\n"
    "            is_system = excluded.is_system,\n"
    "            updated_at = excluded.updated_at,\n"
    "            archived_at = excluded.archived_at";

std::string asset_query_sql(std::size_t placeholders) {
    std::string sql =
        "select\n"
        "                id, item_id, kind, capture_mode, mime_type, filename, relative_path,\n"
        "                size_bytes, sha256, width, height, created_at\n"
        "             from item_assets\n"
        "             where item_id in (";
    for (std::size_t i = 0; i < placeholders; ++i) sql += i == 0 ? "?" : ",?";
    sql +=
        ")\n"
        "             order by created_at asc, id asc";
    return sql;
}

// The first row of a one-key lookup, mapped; absent when there is none.
template <class Mapper>
auto find_one(DbLock& db, std::string_view sql, std::string_view key, Mapper mapper)
    -> Result<std::optional<typename decltype(mapper(std::declval<const sql::Row&>()))::value_type>> {
    using Record = typename decltype(mapper(std::declval<const sql::Row&>()))::value_type;
    auto stmt = TRY(db->prepare(sql));
    TRY(stmt.bind(1, key));
    if (!TRY(stmt.step())) return std::optional<Record>();
    return std::optional<Record>(TRY(mapper(stmt.row())));
}

// Every row of a parameterless listing, mapped, with the three step contexts.
template <class Mapper>
auto list_all(DbLock& db, std::string_view sql, Mapper mapper, std::string_view prepare_context,
              std::string_view bind_context, std::string_view map_context)
    -> Result<std::vector<typename decltype(mapper(std::declval<const sql::Row&>()))::value_type>> {
    using Record = typename decltype(mapper(std::declval<const sql::Row&>()))::value_type;
    auto stmt = TRY(context(db->prepare(sql), std::string(prepare_context)));
    TRY(context(stmt.bind_all({}), std::string(bind_context)));
    auto rows = [&]() -> Result<std::vector<Record>> {
        std::vector<Record> records;
        while (TRY(stmt.step())) records.push_back(TRY(mapper(stmt.row())));
        return records;
    };
    return context(rows(), std::string(map_context));
}

Result<std::vector<ConsumableItem>> run_item_query(DbLock& db, std::string_view sql,
                                                   const std::vector<sql::Value>& params) {
    auto stmt = TRY(context(db->prepare(sql), "prepare item query"));
    TRY(context(stmt.bind_all(params), "query items"));
    auto rows = [&]() -> Result<std::vector<ConsumableItem>> {
        std::vector<ConsumableItem> items;
        while (TRY(stmt.step())) {
            // Whole views run to tens of thousands of items: growing eightfold
            // past a few hundred moves each item and touches fresh memory far
            // less often than doubling (untouched capacity costs nothing).
            if (items.size() == items.capacity() && items.capacity() >= kItemGrowthThreshold)
                items.reserve(items.capacity() * 8);
            items.push_back(TRY(map_item_row(stmt.row())));
        }
        return items;
    };
    auto items = TRY(context(rows(), "map items"));
    TRY(load_assets_for_items(db, items));
    return items;
}

// True when `id` names an active space; the text is looked up unchanged.
Result<bool> names_active_space(DbLock& db, const std::string& id) {
    auto space = TRY(find_space_by_id(db, id));
    return space && space->status == SpaceStatus::Active;
}

}  // namespace

Result<std::optional<Space>> find_space_by_id(DbLock& db, std::string_view id) {
    return context(find_one(db, "select * from spaces where id = ?1", id, map_space_row), "find space");
}

Result<std::optional<SpaceType>> find_space_type_by_id(DbLock& db, std::string_view id) {
    return context(find_one(db, "select * from space_types where id = ?1", id, map_space_type_row), "find space type");
}

Result<std::optional<Space>> find_space_by_normalized_name(DbLock& db, std::string_view normalized_name) {
    return context(find_one(db, "select * from spaces where normalized_name = ?1", normalized_name, map_space_row),
                   "find space by name");
}

Result<std::optional<SpaceType>> find_space_type_by_name(DbLock& db, std::string_view normalized_name) {
    return context(
        find_one(db, "select * from space_types where lower(name) = ?1", normalized_name, map_space_type_row),
        "find space type by name");
}

Result<std::optional<ConsumableItem>> find_item_by_id(DbLock& db, std::string_view id) {
    std::string sql(ITEM_SELECT_SQL);
    sql += " where i.id = ?1";
    auto items = TRY(context(run_item_query(db, sql, {sql::Value(std::string(id))}), "find item"));
    if (items.empty()) return std::optional<ConsumableItem>();
    return std::optional<ConsumableItem>(std::move(items.front()));
}

Result<std::vector<ConsumableItem>> query_items(DbLock& db, std::string_view sql) {
    return run_item_query(db, sql, {});
}

Result<std::vector<ConsumableItem>> query_items_with_params(DbLock& db, std::string_view sql,
                                                            const std::vector<sql::Value>& params) {
    return run_item_query(db, sql, params);
}

Result<void> load_assets_for_items(DbLock& db, std::vector<ConsumableItem>& items) {
    if (items.empty()) return ok();
    // Keyed by views of the ids: `items` itself is not resized below.
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) position[items[i].id] = i;  // a repeated id: the later wins

    // Every full chunk runs one statement again; only the last, shorter one
    // needs its own (preparing a 999-value list is a good part of its run).
    std::optional<sql::Stmt> full_chunk;
    for (std::size_t begin = 0; begin < items.size(); begin += kAssetChunkSize) {
        std::size_t end = std::min(items.size(), begin + kAssetChunkSize);
        std::optional<sql::Stmt> last_chunk;
        std::optional<sql::Stmt>& held = end - begin == kAssetChunkSize ? full_chunk : last_chunk;
        if (held)
            held->reset();
        else
            held.emplace(TRY(context(db->prepare(asset_query_sql(end - begin)), "prepare item asset query")));
        sql::Stmt& stmt = *held;
        auto bind = [&]() -> Result<void> {
            for (std::size_t i = begin; i < end; ++i)
                TRY(stmt.bind(static_cast<int>(i - begin) + 1, std::string_view(items[i].id)));
            return ok();
        };
        TRY(context(bind(), "query item assets"));
        auto rows = [&]() -> Result<std::vector<ItemAsset>> {
            std::vector<ItemAsset> assets;
            while (TRY(stmt.step())) assets.push_back(TRY(map_item_asset_row(stmt.row())));
            return assets;
        };
        auto assets = TRY(context(rows(), "map item assets"));
        for (auto& asset : assets) {
            auto found = position.find(asset.item_id);
            if (found != position.end()) items[found->second].assets.push_back(std::move(asset));
        }
    }
    return ok();
}

Result<std::vector<Space>> load_spaces(DbLock& db, bool include_archived) {
    std::string_view sql = include_archived
                               ? "select * from spaces order by is_system desc, normalized_name asc, created_at asc"
                               : "select * from spaces where status = 'active' order by is_system desc, "
                                 "normalized_name asc, created_at asc";
    return list_all(db, sql, map_space_row, "prepare spaces query", "query spaces", "map spaces");
}

Result<std::vector<SpaceType>> load_space_types(DbLock& db, bool include_archived) {
    std::string_view sql = include_archived
                               ? "select * from space_types order by sort_order asc, name asc"
                               : "select * from space_types where status = 'active' order by sort_order asc, name asc";
    return list_all(db, sql, map_space_type_row, "prepare space types query", "query space types", "map space types");
}

Result<std::int64_t> next_space_type_sort_order(DbLock& db) {
    auto highest = [&]() -> Result<std::int64_t> {
        auto stmt = TRY(db->prepare("select coalesce(max(sort_order), 0) from space_types"));
        if (!TRY(stmt.step())) return std::int64_t{0};
        return stmt.row().integer_at(0);
    };
    std::int64_t max = TRY(context(highest(), "query next space type sort order"));
    // Saturate rather than overflow; an equal order only falls back to the name for ordering.
    if (max > std::numeric_limits<std::int64_t>::max() - kSortOrderStep)
        return std::numeric_limits<std::int64_t>::max();
    return max + kSortOrderStep;
}

Result<std::string> space_type_id_or_other(DbLock& db, std::string_view id) {
    auto found = TRY(find_space_type_by_id(db, id));
    return std::string(found ? id : kOtherSpaceTypeId);
}

Result<CapturePreferences> normalize_capture_preferences(DbLock& db, CapturePreferences preferences) {
    auto& last = preferences.last_space_id;
    if (!last || trim_white_space(*last).empty() || !TRY(names_active_space(db, *last)))
        last = std::string(kGeneralSpaceId);

    auto& pinned = preferences.pinned_space_ids;
    pinned.resize(kPinnedSpaceSlots);  // cuts longer lists, pads shorter ones with absent slots
    for (auto& slot : pinned) {
        if (!slot) continue;
        if (trim_white_space(*slot).empty() || !TRY(names_active_space(db, *slot))) slot.reset();
    }
    return preferences;
}

Result<void> upsert_space_type(DbLock& db, const SpaceType& space_type) {
    auto existing = TRY(find_space_type_by_id(db, space_type.id));
    if (existing && existing->is_system != space_type.is_system)
        return Error("space type system flag cannot be changed");
    auto write = [&]() -> Result<void> {
        auto stmt = TRY(db->prepare(kUpsertSpaceTypeSql));
        TRY(stmt.bind_values(std::string_view(space_type.id), std::string_view(space_type.name), space_type.sort_order,
                             to_text(space_type.status), std::int64_t{space_type.is_system ? 1 : 0},
                             std::string_view(space_type.created_at), std::string_view(space_type.updated_at),
                             space_type.archived_at));
        return stmt.run();
    };
    return context(write(), "upsert space type");
}

}  // namespace marlinde
