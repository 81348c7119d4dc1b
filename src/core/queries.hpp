#pragma once
// Shared finders, item queries and listings of the local store. Every function
// runs on the connection its caller has locked and inside the caller's
// transaction, if any; none begins or ends one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/capture.hpp"
#include "core/records/item.hpp"
#include "core/records/space.hpp"
#include "core/records/space_type.hpp"
#include "core/sqlite/db.hpp"
#include "core/store.hpp"

namespace marlinde {

inline constexpr std::string_view kGeneralSpaceId = "space_general";
inline constexpr std::string_view kOtherSpaceTypeId = "space_type_other";
inline constexpr std::size_t kPinnedSpaceSlots = 9;

// Finders: absent when no row matches; the key is bound unchanged.
Result<std::optional<Space>> find_space_by_id(DbLock& db, std::string_view id);
Result<std::optional<SpaceType>> find_space_type_by_id(DbLock& db, std::string_view id);
Result<std::optional<Space>> find_space_by_normalized_name(DbLock& db, std::string_view normalized_name);
// Compares against SQLite's lower(name), which folds ASCII letters only.
Result<std::optional<SpaceType>> find_space_type_by_name(DbLock& db, std::string_view normalized_name);
Result<std::optional<ConsumableItem>> find_item_by_id(DbLock& db, std::string_view id);

// `sql` is ITEM_SELECT_SQL followed by the caller's clauses. Items come in
// statement order, each with its assets attached.
Result<std::vector<ConsumableItem>> query_items(DbLock& db, std::string_view sql);
Result<std::vector<ConsumableItem>> query_items_with_params(DbLock& db, std::string_view sql,
                                                            const std::vector<sql::Value>& params);
// The JSON text of the items that query_items_with_params would return, byte
// for byte what the list's record writer gives, and its errors; written
// straight from the rows. For statements that list each item once.
Result<std::string> query_items_json(DbLock& db, std::string_view sql, const std::vector<sql::Value>& params);
// Fills every item's `assets` (created_at, then id), one query per 999 items.
Result<void> load_assets_for_items(DbLock& db, std::vector<ConsumableItem>& items);

// System space first, then by normalized name, then by creation time.
Result<std::vector<Space>> load_spaces(DbLock& db, bool include_archived);
// By sort order, then by stored name (byte order).
Result<std::vector<SpaceType>> load_space_types(DbLock& db, bool include_archived);

// Highest stored sort order (archived types included) plus 10; 10 when none.
Result<std::int64_t> next_space_type_sort_order(DbLock& db);
// `id` when a space type of that id exists (any status), else "space_type_other".
Result<std::string> space_type_id_or_other(DbLock& db, std::string_view id);
// Points the last space and the nine pinned slots at active spaces only.
Result<CapturePreferences> normalize_capture_preferences(DbLock& db, CapturePreferences preferences);
// Inserts or updates the whole record; an existing row keeps its created_at
// and its system flag cannot be flipped.
Result<void> upsert_space_type(DbLock& db, const SpaceType& space_type);

}  // namespace marlinde
