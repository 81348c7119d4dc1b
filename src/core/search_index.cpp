#include "core/search_index.hpp"

#include <optional>
#include <string>

#include "core/journal.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"

namespace marlinde {
namespace {


constexpr std::string_view kCreateTable =
    "create virtual table if not exists items_fts using fts5("
    "body, content='items', content_rowid='rowid', tokenize='trigram')";

constexpr std::string_view kCreateTriggers = R"sql(
create trigger if not exists items_fts_ai after insert on items begin
    insert into items_fts(rowid, body) values (new.rowid, new.body);
end;
create trigger if not exists items_fts_ad after delete on items begin
    insert into items_fts(items_fts, rowid, body) values('delete', old.rowid, old.body);
end;
create trigger if not exists items_fts_au after update of body on items begin
    insert into items_fts(items_fts, rowid, body) values('delete', old.rowid, old.body);
    insert into items_fts(rowid, body) values (new.rowid, new.body);
end;
)sql";

constexpr std::string_view kDropTriggers =
    "drop trigger if exists items_fts_ai;"
    "drop trigger if exists items_fts_ad;"
    "drop trigger if exists items_fts_au;";

constexpr std::string_view kRemoveIndex =
    "drop trigger if exists items_fts_ai;"
    "drop trigger if exists items_fts_ad;"
    "drop trigger if exists items_fts_au;"
    "drop table if exists items_fts;";

void warn_fallback(std::string_view what, const Error& error) {
    log_message(LogLevel::Warn, kSearchLogTarget,
                std::string(what) + "; LIKE fallback will be used: " + error.chain().back());
}

Result<std::optional<std::string>> read_index_state(DbLock& db) {
    auto stmt = TRY(db->prepare("select value from sync_state where key = ?1"));
    TRY(stmt.bind(1, kSearchIndexStateKey));
    if (!TRY(stmt.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(stmt.row().text("value")));
}

}  // namespace

Result<bool> search_index_exists(DbLock& db) {
    auto stmt = TRY(db->prepare("select 1 from sqlite_master where type = 'table' and name = 'items_fts'"));
    return stmt.step();
}

Result<void> ensure_search_index(DbLock& db) {
    // An index this call creates must be filled even when the state key still
    // reads "ready" from an index that was dropped since.
    bool existed = search_index_exists(db).value_or(false);

    if (auto created = db->exec(kCreateTable); !created) {
        warn_fallback("SQLite FTS5 trigram search index unavailable", created.error());
        return ok();
    }
    if (auto triggers = db->exec(kCreateTriggers); !triggers) {
        (void)db->exec(kRemoveIndex);
        warn_fallback("SQLite search index triggers unavailable", triggers.error());
        return ok();
    }

    auto state = TRY(context(read_index_state(db), "read search index state"));
    if (existed && state == "ready") return ok();

    if (auto rebuilt = db->exec("insert into items_fts(items_fts) values('rebuild')"); !rebuilt) {
        (void)db->exec(kRemoveIndex);
        warn_fallback("SQLite search index rebuild failed", rebuilt.error());
        return ok();
    }
    return set_sync_state_value(db, kSearchIndexStateKey, "ready");
}

Result<bool> suspend_search_index_triggers(DbLock& db) {
    if (!TRY(search_index_exists(db))) return false;
    TRY(db->exec(kDropTriggers));
    return true;
}

Result<void> resume_search_index(DbLock& db) {
    TRY(db->exec("insert into items_fts(items_fts) values('rebuild')"));
    return db->exec(kCreateTriggers);
}

}  // namespace marlinde
