/*
 * Holds the SQL behind a full-text index that keeps no copy of the item text: it refers to `items`
 * by rowid, and triggers pass on each change. A bulk writer calls `suspend_search_index_triggers`,
 * writes its rows, and calls `resume_search_index` if the answer was true.
 */
#include "core/search_index.hpp"

namespace marlinde {
namespace {

constexpr std::string_view kCreateTable =
    "create virtual table if not exists items_fts using fts5("
    "body, content='items', content_rowid='rowid', tokenize='trigram')";

// An index over external content cannot look up what it stored for a row, so the special 'delete'
// insert must be given the old body exactly; another text would leave wrong entries behind. An
// update therefore removes the old body before adding the new one.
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

}  // namespace

Result<bool> search_index_exists(DbLock& db) {
    // SQLite lists a virtual table under the type 'table' as well.
    auto stmt = TRY(db->prepare("select 1 from sqlite_master where type = 'table' and name = 'items_fts'"));
    return stmt.step();
}

Result<void> create_search_index_table(DbLock& db) { return db->exec(kCreateTable); }

Result<void> create_search_index_triggers(DbLock& db) { return db->exec(kCreateTriggers); }

Result<void> rebuild_search_index(DbLock& db) { return db->exec("insert into items_fts(items_fts) values('rebuild')"); }

void remove_search_index(DbLock& db) { (void)db->exec(kRemoveIndex); }

Result<bool> suspend_search_index_triggers(DbLock& db) {
    if (!TRY(search_index_exists(db))) return false;
    // From here until `resume_search_index`, changes to `items` do not reach the index.
    TRY(db->exec(kDropTriggers));
    return true;
}

Result<void> resume_search_index(DbLock& db) {
    TRY(rebuild_search_index(db));
    return create_search_index_triggers(db);
}

}  // namespace marlinde
