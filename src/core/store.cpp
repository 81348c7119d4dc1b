/*
 * Opens a profile's SQLite database and returns it as a LocalStore that is ready for use. The
 * entry points feed one another: resolve the path, create its directories, create and open the
 * file, then configure the connection and wrap it in a store. The schema is brought up to date
 * before the store is handed out, and the stored version number decides whether the database is
 * refused, refreshed or migrated. A schema failure fails the whole open, while a failed asset
 * clean-up is only logged.
 */
#include "core/store.hpp"

#include <fmt/format.h>

#include "core/asset_cleanup.hpp"
#include "core/change_transaction.hpp"
#include "core/log.hpp"
#include "core/migrations.hpp"
#include "core/private_files.hpp"
#include "core/profile.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// SQLite's own objects have names starting with sqlite_ and are left out, so a new file counts as
// empty. The exists query yields exactly one row holding 0 or 1.
Result<bool> has_own_schema_objects(DbLock& db) {
    auto stmt = TRY(db->prepare(
        "select exists(select 1 from sqlite_master where type in ('table', 'index', 'trigger', 'view') "
        "and name not like 'sqlite_%')"));
    TRY(stmt.step());
    return TRY(stmt.row().integer_at(0)) != 0;
}

// SQLite keeps this number in the database header and starts it at 0, so a new file reads as
// version 0.
Result<std::int64_t> read_user_version(DbLock& db) {
    auto stmt = TRY(db->prepare("pragma user_version"));
    TRY(stmt.step());
    return stmt.row().integer_at(0);
}

// The ledger, then the baseline again. An open with nothing to repair only
// reads, so it runs deferred first and never takes the write lock: concurrent
// opens (every command of the CLI is one) do not queue behind each other or
// behind a writer. When the baseline does write and another connection wrote
// since this one began reading, SQLite refuses the write at once (busy), and
// the refresh runs again in an immediate transaction, which waits its turn.
Result<void> refresh_current_schema(DbLock& db) {
    auto refresh = [&]() -> Result<void> {
        TRY(ensure_migrations_ledger(db, 1));
        // The first migration runs again on a database that already has it, so it must stay
        // repeatable without harm.
        return local_migrations().front().apply(db);
    };
    constexpr std::string_view kWhat = "local schema migration transaction";
    auto deferred = run_transaction(db, sql::Transaction::Kind::Deferred, kWhat, refresh);
    // Only a busy result leads to the second attempt; success and other errors are returned as
    // they are.
    if (deferred || !deferred.error().is(ErrorKind::Busy)) return deferred;
    return run_change_transaction(db, kWhat, refresh);
}

Result<void> migrate(DbLock& db, const std::optional<std::filesystem::path>& path, std::int64_t version) {
    if (path) {
        bool populated = TRY(context(has_own_schema_objects(db), "inspect local sqlite schema objects"));
        // The copy is taken before the transaction begins, and a failure here stops the upgrade
        // while the schema is still untouched. A database without objects has nothing worth
        // saving.
        if (populated) TRY(snapshot_before_schema_upgrade(db, *path, version));
    }
    return run_change_transaction(db, "local schema migration transaction", [&]() -> Result<void> {
        TRY(ensure_migrations_ledger(db, version));
        for (const auto& migration : local_migrations()) {
            // With a stored version of 3 and migrations 1 to 5, the first three are skipped, then
            // 4 and 5 run in list order.
            if (migration.version <= version) continue;
            TRY(migration.apply(db));
            TRY(record_local_migration(db, migration.version, migration.name, local_migration_checksum(migration)));
            TRY(context(db->exec(fmt::format("pragma user_version = {}", migration.version)),
                        fmt::format("record local sqlite schema version {}", migration.version)));
        }
        return ok();
    });
}

Result<void> bring_schema_up_to_date(LocalStore& store) {
    // This one lock covers the version read and the work chosen from it, so no other user of this
    // store can come in between.
    auto db = TRY(store.lock());
    TRY(validate_local_migrations(local_migrations()));
    std::int64_t version = TRY(context(read_user_version(db), "read local sqlite schema version"));
    std::int64_t current = current_schema_version();
    if (version > current)
        return Error(fmt::format("local database schema version {} requires a newer Marlinde version; this client "
                                 "supports schema version {}",
                                 version, current));
    if (version == current) return refresh_current_schema(db);
    return migrate(db, store.database_path(), version);
}

// Both helpers take the store and not a held lock, so this runs after the schema work has released
// its own. A failure of the first clean-up does not keep the second from running.
void run_asset_cleanups(LocalStore& store) {
    constexpr std::string_view kAssetsTarget = "marlinde_desktop::assets";
    if (auto orphans = cleanup_orphan_item_asset_files(store); !orphans)
        log_message(LogLevel::Warn, kAssetsTarget,
                    "orphan asset cleanup during profile open failed: " + orphans.error().message());
    if (auto thumbnails = cleanup_stale_item_asset_thumbnails(store, kThumbnailCacheHighMark, kThumbnailCacheLowMark);
        !thumbnails)
        log_message(LogLevel::Warn, kAssetsTarget,
                    "thumbnail cache cleanup during profile open failed: " + thumbnails.error().message());
}

}  // namespace

Result<LocalStore> initialize_local_store(sql::Db db, std::optional<std::filesystem::path> database_path,
                                          bool created_database_file) {
    // Set before any other statement on this connection, so the journal mode switch and the schema
    // work already run with the 5000 ms timeout.
    TRY(context(db.set_busy_timeout(kBusyTimeoutMs), "configure sqlite busy timeout"));
    auto journal_mode = [&]() -> Result<std::string> {
        auto stmt = TRY(db.prepare("pragma journal_mode = WAL"));
        if (!TRY(stmt.step())) return Error("journal_mode returned no row");
        return stmt.row().text_at(0);
    };
    std::string mode = TRY(context(journal_mode(), "enable sqlite WAL journal mode"));
    log_message(LogLevel::Debug, "marlinde_desktop::storage", "SQLite connection configured journal_mode=" + mode);

    LocalStore store(std::move(database_path), std::move(db), created_database_file);
    TRY(bring_schema_up_to_date(store));
    if (store.database_path()) run_asset_cleanups(store);
    return store;
}

Result<LocalStore> open_local_store_file(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (!is_valid_utf8(text)) return Error("open sqlite database", Error("database path is not valid UTF-8"));
    // SQLite reads "file:" names as URIs and ":memory:" as no file at all.
    bool special = text.empty() || text == ":memory:" || text.starts_with("file:");
    std::error_code status_error;
    // This must be asked before the file is created below, or the answer would be lost. The link
    // itself is examined, so a dangling link counts as an existing file.
    bool created = !special && !std::filesystem::exists(std::filesystem::symlink_status(path, status_error));
    // Created here first so the file (and SQLite's -wal/-shm beside it) is private.
    if (!special) (void)create_private_file_if_missing(path);
    auto db = TRY(context(sql::Db::open(text, sql::OpenMode::ReadWriteCreate), "open sqlite database"));
    return initialize_local_store(std::move(db), path, created);
}

Result<LocalStore> open_local_store_at(const std::filesystem::path& path) {
    // A bare file name such as "notes.db" has no parent, and then there is no directory to create.
    if (path.has_parent_path())
        TRY(context(create_private_directories(path.parent_path()), "create marlinde data directory"));
    return open_local_store_file(path);
}

Result<LocalStore> open_local_store() {
    auto path = TRY(resolve_database_path());
    return open_local_store_at(path);
}

}  // namespace marlinde
