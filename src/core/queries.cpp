#include "core/queries.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "core/huge_pages.hpp"
#include "core/item_row_json.hpp"
#include "core/json/record_description.hpp"
#include "core/records/item_asset_json.hpp"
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
    auto stmt = TRY(db->prepare_cached(sql));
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
    auto stmt = TRY(context(db->prepare_cached(sql), "prepare item query"));
    TRY(context(stmt.bind_all(params), "query items"));
    auto rows = [&]() -> Result<std::vector<ConsumableItem>> {
        std::vector<ConsumableItem> items;
        while (TRY(stmt.step())) {
            // Whole views run to tens of thousands of items: growing eightfold
            // past a few hundred moves each item and touches fresh memory far
            // less often than doubling (untouched capacity costs nothing).
            if (items.size() == items.capacity() && items.capacity() >= kItemGrowthThreshold)
                items.reserve(items.capacity() * 8);
            TRY(read_item_row(stmt.row(), items.emplace_back()));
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

// The ids of a listing, by position.
using IdAt = std::function<std::string_view(std::size_t)>;

// The positions of a listing's ids, found without an allocation per id: an
// open-addressing table of positions. Of two equal ids the later one is kept.
class IdPositions {
public:
    IdPositions(std::size_t count, const IdAt& id_at)
            : id_at_(id_at), slots_(std::bit_ceil(std::max<std::size_t>(count * 2, 16)), kEmpty) {
        for (std::size_t position = 0; position < count; ++position) {
            const std::string_view id = id_at_(position);
            std::size_t slot = first_slot(id);
            while (slots_[slot] != kEmpty && id_at_(slots_[slot]) != id) slot = (slot + 1) & mask();
            slots_[slot] = static_cast<std::uint32_t>(position);
        }
    }

    std::optional<std::size_t> find(std::string_view id) const {
        for (std::size_t slot = first_slot(id); slots_[slot] != kEmpty; slot = (slot + 1) & mask())
            if (id_at_(slots_[slot]) == id) return slots_[slot];
        return std::nullopt;
    }

private:
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t first_slot(std::string_view id) const { return std::hash<std::string_view>{}(id)&mask(); }

    const IdAt& id_at_;
    std::vector<std::uint32_t> slots_;
};

using TakeAsset = std::function<void(std::size_t, ItemAsset&&)>;

// The asset query for a chunk of `count` ids (1 to 999). Its statement is
// kept prepared: preparing a list of hundreds of values is a good part of its
// run. So that a few texts serve every count, the list has room for the next
// power of two of ids, or for 999 past 512; the places left over stay
// unbound, and a null in the list matches no row.
const std::string& asset_chunk_sql(std::size_t count) {
    static const auto texts = [] {
        std::vector<std::string> all;
        for (std::size_t room = 1; room < kAssetChunkSize; room *= 2) all.push_back(asset_query_sql(room));
        all.push_back(asset_query_sql(kAssetChunkSize));
        return all;
    }();
    return texts[std::min<std::size_t>(std::bit_width(count - 1), texts.size() - 1)];
}

// Reads the asset rows of a list of ids, one query per 999 ids, and hands
// each to `take` with the position of its item's id.
Result<void> read_asset_chunks(DbLock& db, std::size_t count, const IdAt& id_at, const TakeAsset& take) {
    if (count == 0) return ok();
    const IdPositions positions(count, id_at);
    for (std::size_t begin = 0; begin < count; begin += kAssetChunkSize) {
        const std::size_t end = std::min(count, begin + kAssetChunkSize);
        auto stmt = TRY(context(db->prepare_cached(asset_chunk_sql(end - begin)), "prepare item asset query"));
        // The ids stay where they are while the chunk's rows are read; the
        // reset after them drops the bindings.
        auto bind = [&]() -> Result<void> {
            for (std::size_t i = begin; i < end; ++i)
                TRY(stmt.bind_in_place(static_cast<int>(i - begin) + 1, id_at(i)));
            return ok();
        };
        TRY(context(bind(), "query item assets"));
        auto rows = [&]() -> Result<std::vector<ItemAsset>> {
            std::vector<ItemAsset> assets;
            while (TRY(stmt.step())) assets.push_back(TRY(map_item_asset_row(stmt.row())));
            return assets;
        };
        auto read = rows();
        stmt.reset();
        auto assets = TRY(context(std::move(read), "map item assets"));
        for (auto& asset : assets)
            if (auto position = positions.find(asset.item_id)) take(*position, std::move(asset));
    }
    return ok();
}

// The JSON text of an item list, written row by row. Each item is written
// with empty assets; every 999 items, the assets of those items are read and
// put in place while their text is still at hand. An asset failure waits
// until every row is in: a row that does not map is the error to report, as
// when the rows are all read before the assets.
class ItemListText {
public:
    ItemListText() { text_ += '['; }

    Result<void> add(DbLock& db, const sql::Row& row) {
        make_room();
        if (items_ > 0) text_ += ',';
        const std::size_t start = text_.size();
        TRY(append_item_row_json_head(row, text_));
        const int id_column = row.columns_begin_with(kItemSelectColumns) ? int{ItemSelectColumn::Id}
                                                                         : TRY(row.index_of(kItemSelectColumns[0]));
        const std::string_view id = TRY(row.text_view_at(id_column));
        // The id is taken from the text when the assets are read, where it
        // stands as it is unless it needed escapes.
        const std::size_t id_at = start + kIdOffset;
        if (text_.compare(id_at, id.size(), id) != 0 || text_[id_at + id.size()] != '"')
            escaped_ids_.emplace_back(empty_at_.size(), std::string(id));
        id_at_.push_back(id_at);
        id_lengths_.push_back(static_cast<std::uint32_t>(id.size()));
        empty_at_.push_back(text_.size());
        text_ += "[]}";
        ++items_;
        if (empty_at_.size() == kAssetChunkSize) read_assets(db);
        return ok();
    }

    Result<std::string> finish(DbLock& db) {
        read_assets(db);
        if (asset_failure_) return std::move(*asset_failure_);
        text_ += ']';
        return std::move(text_);
    }

private:
    // Where the id's text begins within an item's object: after {"id":".
    static constexpr std::size_t kIdOffset = 7;

    // Untouched capacity costs nothing: pages are mapped when first written.
    // So past its first megabyte the text takes room for a quarter of a
    // gigabyte at once, where doubling would copy, and touch, all it holds at
    // every step; that room is written in huge pages where the system has them.
    void make_room() {
        constexpr std::size_t kRowRoom = 4096;
        constexpr std::size_t kSmall = std::size_t{1} << 20, kLarge = std::size_t{1} << 28;
        if (text_.capacity() - text_.size() >= kRowRoom) return;
        const std::size_t capacity = text_.capacity();
        text_.reserve(capacity < kSmall / 16 ? kSmall / 16
                      : capacity < kSmall    ? kSmall
                                             : std::max(kLarge, capacity * 2));
        if (text_.capacity() >= kLarge) advise_huge_pages(text_.data() + text_.size(), text_.capacity() - text_.size());
    }

    // The assets of the items written since the last call.
    void read_assets(DbLock& db) {
        if (!asset_failure_ && !empty_at_.empty()) {
            const IdAt id_at = [&](std::size_t k) -> std::string_view {
                auto escaped = std::lower_bound(escaped_ids_.begin(), escaped_ids_.end(), k,
                                                [](const auto& entry, std::size_t key) { return entry.first < key; });
                if (escaped != escaped_ids_.end() && escaped->first == k) return escaped->second;
                return std::string_view(text_).substr(id_at_[k], id_lengths_[k]);
            };
            std::vector<std::pair<std::size_t, ItemAsset>> found;
            auto read = read_asset_chunks(db, empty_at_.size(), id_at, [&](std::size_t position, ItemAsset&& asset) {
                found.emplace_back(position, std::move(asset));
            });
            if (read)
                insert_assets(found);
            else
                asset_failure_ = std::move(read.error());
        }
        empty_at_.clear();
        id_at_.clear();
        id_lengths_.clear();
        escaped_ids_.clear();
    }

    // Replaces the "[]" of each item that has assets with their list, moving
    // the text behind it once, from the end, in place.
    void insert_assets(std::vector<std::pair<std::size_t, ItemAsset>>& found) {
        if (found.empty()) return;
        // By item, each item's assets in the order they were read.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::pair<std::size_t, std::string>> arrays;  // item position, its assets' text
        std::size_t growth = 0;
        for (std::size_t i = 0; i < found.size();) {
            std::vector<ItemAsset> assets;
            const std::size_t position = found[i].first;
            for (; i < found.size() && found[i].first == position; ++i) assets.push_back(std::move(found[i].second));
            json::write(assets, arrays.emplace_back(position, std::string()).second);
            growth += arrays.back().second.size() - 2;
        }
        std::size_t end = text_.size();
        text_.resize(end + growth);
        for (std::size_t k = arrays.size(); k-- > 0;) {
            const std::size_t at = empty_at_[arrays[k].first];
            const std::string& assets = arrays[k].second;
            std::memmove(text_.data() + at + 2 + growth, text_.data() + at + 2, end - (at + 2));
            growth -= assets.size() - 2;
            std::memcpy(text_.data() + at + growth, assets.data(), assets.size());
            end = at;
        }
    }

    std::string text_;
    std::size_t items_ = 0;
    std::optional<Error> asset_failure_;
    // The items written since the assets were last read, by position.
    std::vector<std::size_t> empty_at_;  // where each item's "[]" stands
    std::vector<std::size_t> id_at_;     // where its id stands
    std::vector<std::uint32_t> id_lengths_;
    std::vector<std::pair<std::size_t, std::string>> escaped_ids_;  // the ids that needed escapes
};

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
    return read_asset_chunks(
        db, items.size(), [&](std::size_t k) -> std::string_view { return items[k].id; },
        [&](std::size_t position, ItemAsset&& asset) { items[position].assets.push_back(std::move(asset)); });
}

Result<std::string> query_items_json(DbLock& db, std::string_view sql, const std::vector<sql::Value>& params) {
    auto stmt = TRY(context(db->prepare_cached(sql), "prepare item query"));
    TRY(context(stmt.bind_all(params), "query items"));
    ItemListText list;
    auto rows = [&]() -> Result<void> {
        while (TRY(stmt.step())) TRY(list.add(db, stmt.row()));
        return ok();
    };
    TRY(context(rows(), "map items"));
    return list.finish(db);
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
