/*
 * Creates the full-text table, then its triggers, and fills the index unless it was already there
 * and marked ready. When one of these steps fails, one warning is logged and the call still
 * succeeds, because search has a LIKE fallback.
 */
#include "core/store_facade/open/search_index_refresh.hpp"

#include <string>

#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/search_index.hpp"
#include "core/store_facade/sync/sync_state.hpp"

namespace marlinde {
namespace {

void warn_fallback(std::string_view what, const Error& error) {
    log_message(LogLevel::Warn, kSearchLogTarget,
                std::string(what) + "; LIKE fallback will be used: " + error.chain().back());
}

}  // namespace

Result<void> ensure_search_index(DbLock& db) {
    // An index this call creates must be filled even when the state key still
    // reads "ready" from an index that was dropped since.
    bool existed = search_index_exists(db).value_or(false);

    if (auto created = create_search_index_table(db); !created) {
        warn_fallback("SQLite FTS5 trigram search index unavailable", created.error());
        return ok();
    }
    if (auto triggers = create_search_index_triggers(db); !triggers) {
        // A table without its triggers would miss later changes to items, so it goes too.
        remove_search_index(db);
        warn_fallback("SQLite search index triggers unavailable", triggers.error());
        return ok();
    }

    auto state = TRY(context(read_sync_state_value(db, kSearchIndexStateKey), "read search index state"));
    if (existed && state == "ready") return ok();

    if (auto rebuilt = rebuild_search_index(db); !rebuilt) {
        remove_search_index(db);
        warn_fallback("SQLite search index rebuild failed", rebuilt.error());
        return ok();
    }
    // Recorded only after a complete fill; with any other value stored, the next call rebuilds.
    return set_sync_state_value(db, kSearchIndexStateKey, "ready");
}

}  // namespace marlinde
