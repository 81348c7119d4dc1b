#include "core/store_facade/open/store_open.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include "core/change_transaction.hpp"
#include "core/database_file/file_identity.hpp"
#include "core/database_file/open_files.hpp"
#include "core/exact_phrase_rank.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/private_files.hpp"
#include "core/profile.hpp"
#include "core/store_facade/backup/import_recovery.hpp"
#include "core/store_facade/open/migrations.hpp"
#include "core/store_facade/open_assets/asset_cleanup.hpp"
#include "core/store_facade/sync_apply/pulled_file_staging.hpp"
#include "core/substring_match.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

std::optional<std::filesystem::path> database_uri_file(std::string_view text);

Result<bool> has_own_schema_objects(DbLock& db) {
    auto stmt =
        TRY(db->prepare("select exists(select 1 from sqlite_master where type in ('table', 'index', 'trigger', 'view') "
                        "and name not like 'sqlite_%')"));
    TRY(stmt.step());
    return TRY(stmt.row().integer_at(0)) != 0;
}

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
        return local_migrations().front().apply(db);
    };
    constexpr std::string_view kWhat = "local schema migration transaction";
    auto deferred = run_transaction(db, sql::Transaction::Kind::Deferred, kWhat, refresh);
    if (deferred || !deferred.error().is(ErrorKind::Busy)) return deferred;
    return run_change_transaction(db, kWhat, refresh);
}

Result<void> migrate(DbLock& db, const std::optional<std::filesystem::path>& path, std::int64_t version) {
    if (path) {
        bool populated = TRY(context(has_own_schema_objects(db), "inspect local sqlite schema objects"));
        if (populated) TRY(snapshot_before_schema_upgrade(db, *path, version));
    }
    return run_change_transaction(db, "local schema migration transaction", [&]() -> Result<void> {
        TRY(ensure_migrations_ledger(db, version));
        // The baseline heals an existing database before what builds on it.
        if (version >= 1) TRY(local_migrations().front().apply(db));
        for (const auto& migration : local_migrations()) {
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
    auto db = TRY(store.lock());
    // The rollback snapshot lies beside the file itself, also when a URI names it.
    std::optional<std::filesystem::path> file = store.database_path();
    if (file && database_file::is_special_database_path(*file)) file = database_uri_file(file->native());
    // What a killed or failed upgrade left would keep its room for good.
    if (file) remove_interrupted_snapshots(*file);
    TRY(validate_local_migrations(local_migrations()));
    std::int64_t version = TRY(context(read_user_version(db), "read local sqlite schema version"));
    std::int64_t current = current_schema_version();
    if (version > current)
        return Error(
            fmt::format("local database schema version {} requires a newer Marlinde version; this client "
                        "supports schema version {}",
                        version, current));
    if (version == current) return refresh_current_schema(db);
    return migrate(db, file, version);
}

void run_asset_cleanups(LocalStore& store) {
    if (auto orphans = cleanup_orphan_item_asset_files(store); !orphans)
        log_message(LogLevel::Warn, kAssetsLogTarget,
                    "orphan asset cleanup during profile open failed: " + orphans.error().message());
    if (auto thumbnails = cleanup_stale_item_asset_thumbnails(store, kThumbnailCacheHighMark, kThumbnailCacheLowMark);
        !thumbnails)
        log_message(LogLevel::Warn, kAssetsLogTarget,
                    "thumbnail cache cleanup during profile open failed: " + thumbnails.error().message());
    // Downloads of a pass that was killed, once no pass can use them.
    if (!database_file::is_special_database_path(*store.database_path())) remove_abandoned_asset_staging(store);
}

}  // namespace

Result<LocalStore> initialize_local_store(sql::Db db, std::optional<std::filesystem::path> database_path,
                                          bool created_database_file) {
    TRY(context(db.set_busy_timeout(static_cast<int>(kStoreBusyTimeout.count())), "configure sqlite busy timeout"));
    TRY(context(register_substring_match(db.raw()), "configure sqlite functions"));
    // Without FTS5 there is no index to rank with; the search's substring way serves.
    (void)register_exact_phrase_rank(db.raw());
    auto journal_mode = [&]() -> Result<std::string> {
        auto stmt = TRY(db.prepare("pragma journal_mode = WAL"));
        if (!TRY(stmt.step())) return Error("journal_mode returned no row");
        return stmt.row().text_at(0);
    };
    std::string mode = TRY(context(journal_mode(), "enable sqlite WAL journal mode"));
    log_message(LogLevel::Debug, kStorageLogTarget, "SQLite connection configured journal_mode=" + mode);
    // A whole view's sort (thousands of rows with their bodies) outgrows the
    // page cache and would go out to a temporary file and back on every list.
    TRY(context(db.exec("pragma temp_store = memory"), "configure sqlite temporary storage"));

    LocalStore store(std::move(database_path), std::move(db), created_database_file);
    TRY(bring_schema_up_to_date(store));
    if (store.database_path() && finish_interrupted_backup_import(store)) run_asset_cleanups(store);
    return store;
}

namespace {

// The file a "file:" URI names (percent-decoded, the query left out), when it
// names one that an open may create.
std::optional<std::filesystem::path> database_uri_file(std::string_view text) {
    if (!text.starts_with("file:")) return std::nullopt;
    std::string_view rest = text.substr(5);
    if (rest.starts_with("//")) {
        auto slash = rest.find('/', 2);
        std::string_view authority = rest.substr(2, slash == std::string_view::npos ? rest.npos : slash - 2);
        if (!authority.empty() && authority != "localhost") return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    auto end = rest.find_first_of("?#");
    std::string_view encoded = rest.substr(0, end);
    std::string_view query = end != rest.npos && rest[end] == '?' ? rest.substr(end + 1) : std::string_view();
    query = query.substr(0, query.find('#'));
    for (std::size_t at = 0; at <= query.size();) {
        auto next = query.find('&', at);
        std::string_view parameter = query.substr(at, next == query.npos ? query.npos : next - at);
        if (parameter == "mode=memory" || parameter == "mode=ro") return std::nullopt;
        if (next == query.npos) break;
        at = next + 1;
    }
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded.push_back(encoded[i]);
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (i + 2 >= encoded.size()) return std::nullopt;
        int high = hex(encoded[i + 1]), low = hex(encoded[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(decoded);
}

}  // namespace

Result<LocalStore> open_local_store_file(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (!is_valid_utf8(text)) return Error("open sqlite database", Error("database path is not valid UTF-8"));
    // SQLite reads "file:" names as URIs and ":memory:" as no file at all.
    bool special = database_file::is_special_database_path(path);
    // The file a URI names gets the same private creation; no folder is made.
    std::optional<std::filesystem::path> file = special ? database_uri_file(text) : std::optional(path);
    // Another store of this process had the file that was there: what stands
    // at the path now (or a file this open would create) is not the profile
    // it was using.
    if (file && database_file::moved_at(*file)) return Error(std::string(kDatabaseMovedMessage));
    bool created = false;
    if (file) {
        struct stat info {};
        created = ::stat(file->c_str(), &info) != 0;  // a dangling link counts as no file
        // Created here first so the file (and SQLite's -wal/-shm beside it,
        // which take its mode) is private.
        if (created) (void)create_private_file_through_links_if_missing(*file);
    }
    auto db = TRY(context(sql::Db::open(text, sql::OpenMode::ReadWriteCreate), "open sqlite database"));
    return initialize_local_store(std::move(db), path, created && !special);
}

Result<LocalStore> open_local_store_at(const std::filesystem::path& path) {
    if (path.has_parent_path() && !database_file::is_special_database_path(path))
        TRY(context(create_private_directories(path.parent_path()), "create marlinde data directory"));
    return open_local_store_file(path);
}

Result<LocalStore> open_local_store() {
    auto path = TRY(resolve_database_path());
    return open_local_store_at(path);
}

}  // namespace marlinde
