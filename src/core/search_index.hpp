#pragma once
// The FTS5 trigram index over item bodies: its table and the triggers that
// keep it in step with the items. Optional: where it is missing, search falls
// back to a substring match. It is created and filled at open
// (store_facade/open/search_index_refresh.hpp).
#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

// Whether the full-text table exists on this connection.
Result<bool> search_index_exists(DbLock& db);

// The index's own statements; each creates only what is missing.
Result<void> create_search_index_table(DbLock& db);
Result<void> create_search_index_triggers(DbLock& db);
// Fills the index afresh from every item.
Result<void> rebuild_search_index(DbLock& db);
// Drops the triggers and the table, ignoring failures: leaves no half index.
void remove_search_index(DbLock& db);

// For a bulk write inside the caller's transaction: drops the per-row
// triggers (answering whether there was an index to suspend), and afterwards
// fills the index from every item in one rebuild and puts the triggers back.
// The index then holds what the triggers would have written.
Result<bool> suspend_search_index_triggers(DbLock& db);
Result<void> resume_search_index(DbLock& db);

}  // namespace marlinde
