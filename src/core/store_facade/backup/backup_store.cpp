/*
 * Copies the live SQLite database to a file and back, and replaces a profile's records with those
 * of a backup. An export reads its lists from the finished copy, so the live database is locked
 * only while its pages are copied. Every operation on the live database takes the store's lock
 * once and keeps it to the end. The replacement also puts all its deletions and inserts in one
 * transaction, and its inserts depend on order: space types, then spaces, then items with their
 * attachments.
 */
#include "core/store_facade/backup/backup_store.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/assets/asset_files.hpp"
#include "core/change_transaction.hpp"
#include "core/private_files.hpp"
#include "core/queries.hpp"
#include "core/row_mapping.hpp"
#include "core/store_facade/backup/import_intent.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

constexpr int kPagesPerStep = 100;
constexpr auto kBusyPause = std::chrono::milliseconds(100);
constexpr int kBusyRetries = 2;

// The id settles ties between items with the same creation time, so repeated reads give the same
// order.
constexpr std::string_view kItemOrder = " order by i.created_at asc, i.id asc";

// The placeholders are bound by position in insert_space, and those of the item statement in
// insert_item. A column added here needs its value at the same place in the bind call.
constexpr std::string_view kInsertSpaceSql =
    "insert into spaces (id, name, normalized_name, space_type_id, status, is_system, created_at, updated_at, "
    "archived_at) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

constexpr std::string_view kInsertItemSql =
    "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, created_at, "
    "updated_at, deleted_at, purge_after, starred_at) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
    "?13, ?14)";

struct ClearStep {
    std::string_view sql;
    std::string_view context;
};

// Rows that refer to others go first: attachments before items, items before spaces, spaces before
// their types. System space types are kept, and the import updates them in place. Tables not
// listed here, such as app_settings, survive an import.
constexpr ClearStep kClearSteps[] = {
    {"delete from sync_history", "clear sync history for backup import"},
    {"delete from op_log", "clear operation log for backup import"},
    {"delete from sync_state", "clear sync state for backup import"},
    {"delete from sync_waiting_events", "clear waiting sync events for backup import"},
    {"delete from sync_waiting_items", "clear waiting sync items for backup import"},
    {"delete from sync_read_pages", "clear read sync pages for backup import"},
    {"delete from item_assets", "clear item assets for backup import"},
    {"delete from items", "clear items for backup import"},
    {"delete from spaces", "clear spaces for backup import"},
    {"delete from space_types where is_system = 0", "clear custom space types for backup import"},
};

// Written after sync_state has been emptied, so nothing of the former account's sync state remains
// beside these values.
constexpr std::pair<std::string_view, std::string_view> kSignedOutState[] = {
    {"signed_in", "false"},
    {"enabled", "false"},
    {"paused", "true"},
    {"state", "signed_out"},
    {"message", "Cloud Sync was disconnected after backup import."},
};

// The connection's message describes its latest error, which may belong to another call. It is
// used only when its code matches the one at hand; otherwise the general text for the code is
// returned.
Error sqlite_error(sqlite3* db, int code) {
    if (db && sqlite3_errcode(db) == code) return Error(sqlite3_errmsg(db));
    return Error(sqlite3_errstr(code));
}

bool has_metadata(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The loaders work on a DbLock, so the copy is put behind a mutex of its own to be read by the
// same queries as the live database.
Result<BackupDataSnapshot> read_lists(Guarded<sql::Db>& copy) {
    auto db = TRY(copy.lock(kPoisonedMessage));
    BackupDataSnapshot snapshot;
    snapshot.space_types = TRY(load_space_types(db, true));
    snapshot.spaces = TRY(load_spaces(db, true));
    std::string sql(ITEM_SELECT_SQL);
    sql += kItemOrder;
    snapshot.items = TRY(query_items(db, sql));
    return snapshot;
}

Result<void> insert_space(DbLock& db, sql::Stmt& stmt, const Space& space) {
    // The type is looked up in the database, so the space types must be in place before the first
    // space. An unknown type id falls back to the "other" type instead of failing the import.
    auto space_type_id = TRY(space_type_id_or_other(db, space.space_type_id));
    // The normalized name is computed here and not taken from the backup: "  Big Ideas " is stored
    // as it is, with "big ideas" beside it.
    auto normalized = to_lower_full(trim_white_space(space.name));
    // One prepared statement serves all the rows, and SQLite refuses new values on a statement
    // that has been stepped and not reset.
    stmt.reset();
    TRY(stmt.bind_values(std::string_view(space.id), std::string_view(space.name), std::string_view(normalized),
                         std::string_view(space_type_id), to_text(space.status), std::int64_t{space.is_system ? 1 : 0},
                         std::string_view(space.created_at), std::string_view(space.updated_at), space.archived_at));
    return stmt.run();
}

Result<void> insert_item(sql::Stmt& stmt, const ConsumableItem& item) {
    stmt.reset();
    TRY(stmt.bind_values(std::string_view(item.id), std::string_view(item.body), std::string_view(item.body_format),
                         to_text(item.status), to_text(item.kind), to_text(item.queue_id),
                         std::string_view(item.space_id), std::string_view(item.sort_key),
                         std::string_view(item.source), std::string_view(item.created_at),
                         std::string_view(item.updated_at), item.deleted_at, item.purge_after, item.starred_at));
    return stmt.run();
}

}  // namespace

Result<void> snapshot_sqlite_database(LocalStore& store, const std::filesystem::path& target) {
    if (target.has_parent_path())
        TRY(context(create_private_directories(target.parent_path()),
                    [&] { return "create " + target.parent_path().string(); }));
    // An old file is deleted, not opened, because a damaged one could not be opened as a database
    // and would block the copy.
    if (has_metadata(target) && ::unlink(target.c_str()) != 0)
        return Error("replace " + target.string(), Error(std::strerror(errno)));
    // The directory and the old file are dealt with before the lock is taken, so other users of
    // the store wait only for the copy itself.
    auto db = TRY(store.lock());
    auto copied = [&]() -> Result<void> {
        (void)create_private_file_if_missing(target);  // the copy is as private as the database
        auto destination = TRY(sql::Db::open(target.string(), sql::OpenMode::ReadWriteCreate));
        TRY(sql::copy_database(*db, destination, kPagesPerStep));
        // The copy is one self-contained file: opening it later leaves no -wal or -shm beside it.
        return destination.exec("pragma journal_mode = delete");
    };
    return context(copied(), [&] { return "snapshot sqlite to " + target.string(); });
}

Result<BackupDataSnapshot> snapshot_backup_data(LocalStore& store, const std::filesystem::path& target) {
    TRY(snapshot_sqlite_database(store, target));
    // Reading the copy makes the lists agree with the file on disk, even if the live database has
    // changed since the lock was released.
    auto opened = TRY(
        context(sql::Db::open(target.string(), sql::OpenMode::ReadOnly), [&] { return "open " + target.string(); }));
    Guarded<sql::Db> copy(std::move(opened));
    return read_lists(copy);
}

Result<void> replace_local_data_from_backup(LocalStore& store, const std::vector<SpaceType>& space_types,
                                            const std::vector<Space>& spaces, const std::vector<ConsumableItem>& items,
                                            std::string_view import_intent_id) {
    auto db = TRY(store.lock());
    // Comes before the transaction, so a failure here leaves the data as it was.
    TRY(require_database_in_place(db));
    // Immediate: the space type lookups below read what the deletions left.
    auto tx = TRY(
        context(sql::Transaction::begin(*db, sql::Transaction::Kind::Immediate), "begin backup import transaction"));
    // From here on a failure returns before the commit, so a bad record halfway through leaves the
    // old data in place.
    for (const auto& step : kClearSteps) TRY(context(db->exec(step.sql), std::string(step.context)));
    // An upsert, because the system types were not deleted and may come with another name or
    // order.
    for (const auto& type : space_types) TRY(context(upsert_space_type(db, type), "import backup space type"));

    auto space_stmt = TRY(context(db->prepare(kInsertSpaceSql), "import backup space"));
    for (const auto& space : spaces) TRY(context(insert_space(db, space_stmt, space), "import backup space"));

    auto item_stmt = TRY(context(db->prepare(kInsertItemSql), "import backup item"));
    for (const auto& item : items) {
        TRY(context(insert_item(item_stmt, item), "import backup item"));
        TRY(context(insert_item_asset_row(db, item.assets), "import backup item assets"));
    }
    for (const auto& [key, value] : kSignedOutState) TRY(set_sync_state_value(db, key, value));
    // The clearing above also removed the id of any earlier import, so an empty id leaves the
    // database with none.
    if (!import_intent_id.empty()) TRY(set_sync_state_value(db, kImportIntentKey, import_intent_id));
    return context(tx.commit(), "commit backup import transaction");
}

Result<void> restore_sqlite_database(LocalStore& store, const std::filesystem::path& source) {
    auto db = TRY(store.lock());
    auto restored = [&]() -> Result<void> {
        // Read-only, so a missing source is an error; a creating open would make an empty database
        // and copy that over the live one.
        auto from = TRY(sql::Db::open(source.string(), sql::OpenMode::ReadOnly));
        sqlite3_backup* backup = sqlite3_backup_init(db->raw(), "main", from.raw(), "main");
        if (!backup) return Error(sqlite3_errmsg(db->raw()));
        int rc = SQLITE_OK;
        int busy = 0;
        while (true) {
            // OK means pages remain and DONE means the copy is complete. A source of 250 pages
            // takes three steps: OK after 100, OK after 200, then DONE.
            rc = sqlite3_backup_step(backup, kPagesPerStep);
            if (rc == SQLITE_OK) continue;
            // The counter covers the whole restore and is not reset after a good step, so the
            // third busy answer ends the loop wherever it comes.
            if (rc == SQLITE_BUSY && busy < kBusyRetries) {
                ++busy;
                std::this_thread::sleep_for(kBusyPause);
                continue;
            }
            break;
        }
        // Needed on success and failure alike: it frees the backup handle and rolls back a copy
        // that did not finish.
        sqlite3_backup_finish(backup);
        // Pages written this way move neither the data version nor the change count.
        if (ListAnswers* answers = store.list_answers(db)) answers->clear();
        // Checked only now, so that the handle is released and the kept answers are dropped after
        // a failed restore too.
        if (rc != SQLITE_DONE) return sqlite_error(db->raw(), rc);
        return ok();
    };
    return context(restored(), [&] { return "restore sqlite from " + source.string(); });
}

}  // namespace marlinde
