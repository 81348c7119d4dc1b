#pragma once
// Shared steps of the single-item changes.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/queries.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde {

// The item before a change; "item not found" when there is none.
inline Result<ConsumableItem> require_item(DbLock& db, std::string_view item_id) {
    auto item = TRY(find_item_by_id(db, item_id));
    if (!item) return Error("item not found");
    return std::move(*item);
}

// The item after a change; "item not found after <operation>" when it is gone.
inline Result<ConsumableItem> read_item_back(DbLock& db, std::string_view item_id, std::string_view operation) {
    auto item = TRY(find_item_by_id(db, item_id));
    if (!item) return Error("item not found after " + std::string(operation));
    return std::move(*item);
}

}  // namespace marlinde
