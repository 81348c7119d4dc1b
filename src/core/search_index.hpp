#pragma once
// The FTS5 trigram index over item bodies. Optional: when it cannot be built,
// a warning is logged and search falls back to a substring match.
#include <string_view>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

inline constexpr std::string_view kSearchIndexStateKey = "items_fts_trigram_v1";

// Creates the index and its triggers and fills it once. Fails only when its
// state cannot be read or recorded; every failure of the index itself is
// absorbed, leaving either the whole index or none of it.
Result<void> ensure_search_index(DbLock& db);

// Whether the full-text table exists on this connection.
Result<bool> search_index_exists(DbLock& db);

// For a bulk write inside the caller's transaction: drops the per-row
// triggers (answering whether there was an index to suspend), and afterwards
// fills the index from every item in one rebuild and puts the triggers back.
// The index then holds what the triggers would have written.
Result<bool> suspend_search_index_triggers(DbLock& db);
Result<void> resume_search_index(DbLock& db);

}  // namespace marlinde
