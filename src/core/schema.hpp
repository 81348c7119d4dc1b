#pragma once
// The baseline schema: every table, legacy column, backfill, seed and index.
// The baseline migration adds the full-text index (store_facade/open/). Safe
// to run again on a complete database.
#include <string_view>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

// Runs inside the caller's migration transaction; begins and commits nothing.
Result<void> apply_baseline_schema(DbLock& db);

Result<void> seed_system_space_types(DbLock& db);

}  // namespace marlinde
