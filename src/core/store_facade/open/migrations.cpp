/*
 * Defines the ordered list of local schema migrations, keeps a ledger of the applied ones, and
 * copies the database to a rollback file before an upgrade. A migration's version, name and
 * contract text are hashed into a checksum, which the ledger compares with what an earlier open
 * stored. The snapshot is written under a temporary name, checked, and then renamed. Its writer
 * holds a file lock meanwhile, and the clean-up of interrupted snapshots tests that lock before it
 * deletes a temporary file, so both functions must build the same file names.
 */
#include "core/store_facade/open/migrations.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <system_error>

#include "core/assets/sha256.hpp"
#include "core/private_files.hpp"
#include "core/schema.hpp"
#include "core/store_facade/open/pulled_rows_repair.hpp"
#include "core/store_facade/open/search_index_refresh.hpp"
#include "core/timestamps.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

// This text is an input of the migration's checksum. Changing even one character makes
// record_local_migration report a mismatch for a database whose ledger holds the earlier checksum.
constexpr std::string_view kBaselineContract =
    "\n"
    "baseline_self_healing_schema:v1\n"
    "tables:space_types,spaces,items,item_assets,app_settings,op_log,sync_state,sync_history\n"
    "backfills:space_type_dates,item_starred_at,op_log_sync_columns,general_space,legacy_sync_tokens\n"
    "indexes:item_queue,item_space,item_deleted,item_starred,item_assets,spaces,space_types,op_log,sync_history\n"
    "search_index:items_fts_trigram_v1\n";

constexpr std::string_view kBaselineName = "baseline_self_healing_schema";

constexpr std::string_view kRefusedEventsContract =
    "\n"
    "sync_refused_events:v1\n"
    "tables:sync_refused_events(id,client_op_id,server_seq,op_type,entity_type,entity_id,device_id,reason,"
    "refused_at)\n"
    "backfills:pulled_rows_repair\n";

// Pulled events that no version could apply, each kept with why it was
// refused; and the rows that earlier versions took in as they came, repaired.
Result<void> add_sync_refused_events(DbLock& db) {
    TRY(repair_pulled_rows(db));
    return db->exec(R"sql(
create table if not exists sync_refused_events (
    id integer primary key,
    client_op_id text,
    server_seq integer,
    op_type text,
    entity_type text,
    entity_id text,
    device_id text,
    reason text not null,
    refused_at text not null
);
)sql");
}
constexpr std::string_view kWaitingEventsContract =
    "\n"
    "sync_waiting_events:v1\n"
    "tables:sync_waiting_items(item_id,reason,failed_asks,next_ask_at),"
    "sync_waiting_events(id,item_id,server_seq,client_op_id,device_id,snapshot,record,held_at),"
    "sync_read_pages(id,low_seq,high_seq,event_count,events)\n"
    "indexes:sync_waiting_events_item\n"
    "backfills:drop_failed_asset_fetches\n";

// Pulled changes that wait for their attachment files, with the items they
// hold back; the server sequences of the pages read last, to tell a page
// sent again from a history that changed. The per-file failure counts of
// earlier versions go: a file that fails now makes its change wait.
Result<void> add_sync_waiting_events(DbLock& db) {
    // These statements can run again on a database that already has the tables: the creates are
    // guarded by "if not exists", and the delete matches nothing once the key is gone.
    return db->exec(R"sql(
create table if not exists sync_waiting_items (
    item_id text primary key,
    reason text not null,
    failed_asks integer not null,
    next_ask_at integer not null
);
create table if not exists sync_waiting_events (
    id integer primary key,
    item_id text not null,
    server_seq integer,
    client_op_id text,
    device_id text,
    snapshot integer not null,
    record text not null,
    held_at text not null
);
create index if not exists idx_sync_waiting_events_item on sync_waiting_events(item_id, id);
create table if not exists sync_read_pages (
    id integer primary key,
    low_seq integer not null,
    high_seq integer not null,
    event_count integer not null,
    events text not null
);
delete from sync_state where key = 'failed_asset_fetches';
)sql");
}

// A version 1 ledger row may still hold this fixed text instead of a computed hash;
// record_local_migration replaces it rather than reporting a mismatch.
constexpr std::string_view kLegacyBaselineChecksum = "self-healing-baseline-v1";

// Copies the live database, page batch after page batch, into `target`.
Result<void> copy_database(DbLock& db, const std::filesystem::path& target) {
    // SQLite is handed a file that already exists, so it does not create one with its own default
    // permissions.
    TRY(create_private_file_if_missing(target));
    auto destination = TRY(sql::Db::open(target.string(), sql::OpenMode::ReadWrite));
    TRY(sql::copy_database(*db, destination));
    // The copy is a standalone file: no WAL beside it, and no rollback journal
    // that would hold the pages the token removal below overwrites.
    TRY(destination.exec("pragma journal_mode = MEMORY"));
    // The copy must not carry sign-in tokens from an older release in the clear.
    auto has_sync_state =
        TRY(destination.prepare("select 1 from sqlite_master where type = 'table' and name = 'sync_state'"));
    // A database without the sync_state table has no tokens to remove, and deleting from a missing
    // table would be an error that fails the whole snapshot.
    if (TRY(has_sync_state.step())) {
        // A plain delete only marks the space as free and leaves the old bytes in the file; with
        // secure_delete SQLite overwrites them with zeros. It must be on before the delete runs.
        TRY(destination.exec("pragma secure_delete = ON"));
        TRY(destination.exec("delete from sync_state where key in ('access_token', 'refresh_token')"));
    }
    return destination.exec("pragma journal_mode = DELETE");
}

// Returns the first row of SQLite's integrity check, which is "ok" for a sound file and otherwise
// describes a problem. Damage found by the check is therefore a successful result with another
// text, and the caller has to compare it. The read-only connection closes on return, before the
// caller renames the file.
Result<std::string> integrity_of(const std::filesystem::path& path, const std::string& shown) {
    auto check = TRY(context(sql::Db::open(path.string(), sql::OpenMode::ReadOnly), "open rollback snapshot " + shown));
    auto validate = [&]() -> Result<std::string> {
        auto stmt = TRY(check.prepare("pragma integrity_check"));
        if (!TRY(stmt.step())) return Error("integrity_check returned no row");
        return stmt.row().text_at(0);
    };
    return context(validate(), "validate rollback snapshot " + shown);
}

// The snapshot's temporary file, held from before the copy to after its
// publication: the lock tells a later open's clean-up that its writer lives.
// Closed only after SQLite's own connections to it (a close drops the
// process's record locks on the file).
class TempFileHold {
public:
    // O_NOFOLLOW refuses a symbolic link at this path. O_CLOEXEC matters for the lock: a flock
    // belongs to the open file, so a descriptor inherited by a started program would keep it held
    // after this object is gone. When the open fails, fd_ is negative and the destructor has
    // nothing to close.
    explicit TempFileHold(const std::filesystem::path& path)
            : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (fd_ >= 0) (void)::flock(fd_, LOCK_EX | LOCK_NB);
    }
    // Two holders of one descriptor would close it twice, and the first close would end the
    // other's hold.
    TempFileHold(const TempFileHold&) = delete;
    TempFileHold& operator=(const TempFileHold&) = delete;
    ~TempFileHold() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_;
};

// Best effort, since either file may be missing. The database file goes first: if the process
// stops between the two removals, what is left is a journal without its file, which
// remove_interrupted_snapshots deletes.
void remove_temp_files(const std::filesystem::path& temp_path) {
    std::error_code ignored;
    std::filesystem::remove(temp_path, ignored);
    std::filesystem::remove(temp_path.string() + "-journal", ignored);
}

// Bytes the copy takes: every page of the live database.
std::uint64_t database_bytes(DbLock& db) {
    auto pragma = [&](const char* sql) -> std::int64_t {
        auto stmt = db->prepare(sql);
        if (!stmt || !stmt->step().value_or(false)) return 0;
        return stmt->row().integer_at(0).value_or(0);
    };
    // Negative values are raised to 0 before the cast, which would otherwise turn them into huge
    // unsigned numbers. For example, 2500 pages of 4096 bytes give 10240000, which megabytes()
    // shows as "10.2 MB".
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, pragma("pragma page_count"))) *
           static_cast<std::uint64_t>(std::max<std::int64_t>(0, pragma("pragma page_size")));
}

std::string megabytes(std::uint64_t bytes) { return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6); }

// The baseline schema and its full-text index.
Result<void> apply_baseline(DbLock& db) {
    TRY(apply_baseline_schema(db));
    return ensure_search_index(db);
}

}  // namespace

// The list is built on the first call and shared by reference afterwards. Its order is relied on:
// current_schema_version takes the last entry as the newest, and ensure_migrations_ledger takes
// the first as the baseline.
const std::vector<LocalMigration>& local_migrations() {
    static const std::vector<LocalMigration> migrations{
        LocalMigration{1, std::string(kBaselineName), std::string(kBaselineContract), &apply_baseline},
        LocalMigration{2, "sync_refused_events", std::string(kRefusedEventsContract), &add_sync_refused_events},
        LocalMigration{3, "sync_waiting_events", std::string(kWaitingEventsContract), &add_sync_waiting_events},
    };
    return migrations;
}

std::int64_t current_schema_version() { return local_migrations().back().version; }

// Stops at the first broken rule in list order, so one call reports one problem. Names and
// contract texts made of white space alone count as empty.
Result<void> validate_local_migrations(const std::vector<LocalMigration>& migrations) {
    if (migrations.empty()) return Error("local schema migration list must not be empty");
    for (std::size_t i = 0; i < migrations.size(); ++i) {
        const auto& m = migrations[i];
        if (trim_white_space(m.name).empty())
            return Error(fmt::format("local schema migration {} has empty name", m.version));
        if (trim_white_space(m.contract_text).empty())
            return Error(fmt::format("local schema migration {} has empty checksum source", m.name));
        // Gaps are allowed: 1 then 3 passes, while 1 then 1 and 2 then 1 are refused.
        if (i > 0 && migrations[i - 1].version >= m.version)
            return Error(fmt::format("local schema migration versions must strictly increase: {} then {}",
                                     migrations[i - 1].version, m.version));
        // Names are compared exactly, each with those before it, which covers every pair once.
        for (std::size_t k = 0; k < i; ++k)
            if (migrations[k].name == m.name) return Error("duplicate local schema migration name " + m.name);
    }
    return ok();
}

std::string local_migration_checksum(const LocalMigration& migration) {
    std::string source = fmt::format("{}\n{}\n", migration.version, migration.name);
    const std::string& text = migration.contract_text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a carriage return only when a line feed follows directly. "\r\r\n" becomes "\r\n":
        // the first one is kept because its neighbour is another carriage return. One at the very
        // end of the text is kept too.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        source.push_back(text[i]);
    }
    return sha256_hex(ByteView(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()));
}

// Creates the ledger table if needed. A database that already had a schema version also gets its
// baseline row here, without the baseline's apply function being run; if the row exists, it is
// checked instead, and a mismatch fails this call.
Result<void> ensure_migrations_ledger(DbLock& db, std::int64_t version_at_open) {
    TRY(context(db->exec("create table if not exists schema_migrations ("
                         "version integer primary key, name text not null, checksum text not null, "
                         "applied_at text not null)"),
                "ensure local schema migrations ledger"));
    if (version_at_open <= 0) return ok();
    const auto& baseline = local_migrations().front();
    return record_local_migration(db, 1, std::string(kBaselineName), local_migration_checksum(baseline));
}

// Makes the ledger hold this migration, and can be called again for one already recorded. A
// missing row is inserted, a matching row is left alone with its original applied_at, a baseline
// row with the legacy checksum is brought up to date, and anything else is an error that names
// both sides.
Result<void> record_local_migration(DbLock& db, std::int64_t version, const std::string& name,
                                    const std::string& checksum) {
    struct Stored {
        std::string name, checksum;
    };
    // An empty optional means that no row has this version, which is kept apart from a failed
    // read.
    auto read = [&]() -> Result<std::optional<Stored>> {
        auto stmt = TRY(db->prepare("select name, checksum from schema_migrations where version = ?1"));
        TRY(stmt.bind(1, version));
        if (!TRY(stmt.step())) return std::optional<Stored>();
        return std::optional<Stored>(Stored{TRY(stmt.row().text("name")), TRY(stmt.row().text("checksum"))});
    };
    auto stored = TRY(context(read(), "read local schema migration ledger"));

    if (!stored) {
        auto insert = [&]() -> Result<void> {
            auto stmt = TRY(db->prepare(
                "insert into schema_migrations (version, name, checksum, applied_at) values (?1, ?2, ?3, ?4)"));
            TRY(stmt.bind_values(version, std::string_view(name), std::string_view(checksum),
                                 std::string_view(now_timestamp())));
            return stmt.run();
        };
        return context(insert(), "record local schema migration");
    }
    // The exception is narrow: version 1, the baseline name both asked for and stored, and exactly
    // the legacy checksum. It has to come before the general comparison, which would reject such a
    // row.
    if (version == 1 && name == kBaselineName && stored->name == kBaselineName &&
        stored->checksum == kLegacyBaselineChecksum) {
        auto upgrade = [&]() -> Result<void> {
            auto stmt =
                TRY(db->prepare("update schema_migrations set checksum = ?1, applied_at = ?2 where version = ?3"));
            TRY(stmt.bind_values(std::string_view(checksum), std::string_view(now_timestamp()), version));
            return stmt.run();
        };
        return context(upgrade(), "upgrade legacy local schema migration checksum");
    }
    if (stored->name == name && stored->checksum == checksum) return ok();
    return Error(fmt::format("local schema migration {} ledger mismatch: expected {}/{}, found {}/{}", version, name,
                             checksum, stored->name, stored->checksum));
}

Result<void> snapshot_before_schema_upgrade(DbLock& db, const std::filesystem::path& database_path,
                                            std::int64_t version_at_open) {
    std::string file_name = database_path.filename().string();
    // remove_interrupted_snapshots uses the same fallback name; if the two differed, it would not
    // find the temporary files made here.
    if (file_name.empty() || !is_valid_utf8(file_name)) file_name = "marlinde.sqlite";
    auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(Clock::now());
    // The time in milliseconds and the process id keep apart the snapshots of different runs and
    // of processes that start together.
    std::string stem = fmt::format("{}.rollback-v{}-to-v{}-{}-{}", file_name, version_at_open, current_schema_version(),
                                   format_compact_utc_millis(now), ::getpid());
    auto directory = database_path.parent_path();
    auto final_path = directory / (stem + ".sqlite");
    // The temporary file is in the same directory as the final one, so publishing is a rename
    // within one directory and needs no second copy.
    auto temp_path = directory / (stem + ".rollback.tmp");
    const std::string temp_shown = temp_path.string();

    TRY(context(create_private_directories(temp_path.parent_path()), "create " + temp_path.parent_path().string()));
    std::error_code exists_error;
    // symlink_status looks at the entry itself, so a link whose target is missing is also found
    // and removed.
    if (std::filesystem::exists(std::filesystem::symlink_status(temp_path, exists_error))) {
        std::error_code remove_error;
        std::filesystem::remove(temp_path, remove_error);
        if (remove_error) return Error("remove stale rollback temp " + temp_shown, Error(remove_error.message()));
    }

    // A partial copy would keep the room it took (the disk stays full and
    // every later start fails): whatever fails, it goes.
    auto publish = [&]() -> Result<void> {
        TempFileHold hold(temp_path);
        if (auto copied = copy_database(db, temp_path); !copied) {
            // The size comes from the live database, since a copy that broke off does not show how
            // much room a full one takes.
            const auto needed = database_bytes(db);
            return Error("snapshot sqlite database before local schema upgrade to " + temp_shown,
                         Error(fmt::format("the snapshot needs {} free in {}", megabytes(needed), directory.string()),
                               std::move(copied.error())));
        }
        std::string verdict = TRY(integrity_of(temp_path, temp_shown));
        // The check itself ran but found damage; a check that could not run has already returned
        // through TRY above.
        if (verdict != "ok") return Error("rollback snapshot " + temp_shown + " failed integrity_check: " + verdict);
        std::error_code rename_error;
        // The final name appears only after the copy has passed its check, so an interrupted run
        // leaves a file with the temporary suffix instead.
        std::filesystem::rename(temp_path, final_path, rename_error);
        if (rename_error)
            return Error("publish local schema rollback snapshot " + final_path.string(),
                         Error(rename_error.message()));
        return ok();
    };
    auto published = publish();
    if (!published) remove_temp_files(temp_path);
    return published;
}

void remove_interrupted_snapshots(const std::filesystem::path& database_path) {
    std::string file_name = database_path.filename().string();
    if (file_name.empty() || !is_valid_utf8(file_name)) file_name = "marlinde.sqlite";
    // Published snapshots share this prefix but end in ".sqlite", so they match neither suffix
    // below and are kept.
    const std::string prefix = file_name + ".rollback-";
    constexpr std::string_view kTemp = ".rollback.tmp";
    constexpr std::string_view kJournal = ".rollback.tmp-journal";
    std::error_code error;
    // A bare file name has an empty parent path, which cannot be listed, so the current directory
    // is used.
    std::filesystem::directory_iterator entries(database_path.parent_path().empty() ? "." : database_path.parent_path(),
                                                error);
    if (error) return;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        std::error_code ignored;
        if (name.ends_with(kJournal)) {
            // Its file is made before it and removed after it.
            auto temp = entry.path().string();
            temp.resize(temp.size() - std::string_view("-journal").size());
            // A journal whose database file still exists is left alone here; it goes together with
            // that file if the lock test below succeeds.
            if (!std::filesystem::exists(std::filesystem::symlink_status(temp, ignored)))
                std::filesystem::remove(entry.path(), ignored);
            continue;
        }
        if (!name.ends_with(kTemp)) continue;
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // flock conflicts between separate opens of a file even within one process, so a snapshot
        // running in another thread also keeps its files. The lock taken here is held during the
        // removal and released by the close.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) remove_temp_files(entry.path());  // its writer is gone
        ::close(fd);
    }
}

}  // namespace marlinde
