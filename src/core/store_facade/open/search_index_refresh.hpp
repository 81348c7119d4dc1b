#pragma once
// The full-text index's refresh run at every open: creates the index where it
// is missing and fills it once, recording that under a `sync_state` key.
#include <string_view>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

inline constexpr std::string_view kSearchIndexStateKey = "items_fts_trigram_v1";

// Creates the index and its triggers and fills it once. Fails only when its
// state cannot be read or recorded; every failure of the index itself is
// absorbed, leaving either the whole index or none of it.
Result<void> ensure_search_index(DbLock& db);

}  // namespace marlinde
