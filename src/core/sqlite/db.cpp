/*
 * Wraps SQLite's C handles in types that own them and report failures as `Result`. `Db` owns the
 * connection and hands out `Stmt` objects, which on release are either finalized or given back to
 * the connection's `StatementCache`. `Stmt::step` moves to a row, and `Row` reads its columns by
 * name or index with strict type checks. `Transaction` rolls back on destruction unless it was
 * committed. A cached `Stmt` points into the cache, so it has to be released before its `Db`
 * closes, and a connection serves one thread at a time because SQLite's own mutex is off.
 */
#include "core/sqlite/db.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/database_file/commit_clock.hpp"
#include "core/unicode.hpp"

namespace marlinde::sql {
namespace {

// Another connection holds the lock this one needs (past the busy timeout,
// or at once where waiting cannot help, as for a stale read snapshot).
ErrorKind kind_of(int code) {
    // An extended code keeps its primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, or
    // 0x205, and masks to 5, which is SQLITE_BUSY.
    int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return ErrorKind::Busy;
    return primary == SQLITE_CONSTRAINT ? ErrorKind::Constraint : ErrorKind::Unspecified;
}

Error sqlite_error(sqlite3* db) {
    // SQLite gives no handle at all when it cannot allocate one.
    if (!db) return Error("out of memory");
    return Error(sqlite3_errmsg(db), kind_of(sqlite3_extended_errcode(db)));
}

Error sqlite_error(sqlite3* db, int code) {
    // The connection's message belongs to its latest failed call. It is used only when its code
    // equals the one in hand; otherwise the general text for the code is returned, so that an
    // unrelated message is not reported.
    if (db && sqlite3_extended_errcode(db) == code) return sqlite_error(db);
    return Error(sqlite3_errstr(code), kind_of(code));
}

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

// Folds the ASCII letters only; other bytes have to be equal.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;  // names are mostly looked up as they are written
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

Error column_type_error(sqlite3_stmt* stmt, int index) {
    return Error(fmt::format("Invalid column type {} at index: {}, name: {}",
                             storage_class_name(sqlite3_column_type(stmt, index)), index,
                             sqlite3_column_name(stmt, index)));
}

// Matches the exact texts that `Transaction` and `retire` use. Another spelling, such as upper
// case or a trailing semicolon, counts as an ordinary statement, which costs the kept statements
// but changes no result.
bool is_transaction_control(std::string_view sql) {
    return sql == "begin" || sql == "begin immediate" || sql == "commit" || sql == "rollback";
}

}  // namespace

// The statements of one connection kept prepared, by their text. A few hot
// paths each run a handful of texts; the least recently used statement that
// is not in use makes room for a new text.
class StatementCache {
public:
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    // Finalizes entries in use as well, so no `Stmt` from this cache may be left by then: its
    // release would reach into a destroyed object.
    ~StatementCache() {
        for (const Entry& entry : entries_) sqlite3_finalize(entry.stmt);
    }

    // A kept statement of this text that is not in use, marked in use.
    sqlite3_stmt* take(std::string_view sql) {
        // The same text can have several entries. While one is in use, `prepare_cached` compiles
        // another and keeps that too, so nested queries with equal text do not disturb each other.
        for (Entry& entry : entries_)
            if (!entry.in_use && !entry.stale && entry.sql == sql) {
                entry.in_use = true;
                entry.last_use = ++uses_;
                return entry.stmt;
            }
        return nullptr;
    }

    // Keeps a new statement, in use; false when every kept one is in use.
    bool keep(std::string_view sql, sqlite3_stmt* stmt) {
        // On true the cache owns the statement. On false it stays with the caller, who must
        // finalize it. A stale entry is not chosen for replacement, because it is still in use.
        Entry* slot = nullptr;
        if (entries_.size() < kCapacity) {
            slot = &entries_.emplace_back();
        } else {
            for (Entry& entry : entries_)
                if (!entry.in_use && (!slot || entry.last_use < slot->last_use)) slot = &entry;
            if (!slot) return false;
            // The old handle has to go before the slot is overwritten, or nothing would be left to
            // finalize it by.
            sqlite3_finalize(slot->stmt);
        }
        *slot = {std::string(sql), stmt, true, false, ++uses_};
        return true;
    }

    // Takes back a statement that `take` or `keep` handed out: reset, with
    // its values unbound, so it holds no read transaction and no text.
    void give_back(sqlite3_stmt* stmt) {
        // The result is used without a check for the end of the list. That holds because neither
        // eviction nor `drop_all` removes an entry that is in use.
        auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.stmt == stmt; });
        if (entry->stale) {
            sqlite3_finalize(stmt);
            entries_.erase(entry);
            return;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        entry->in_use = false;
    }

    // Drops every kept statement; one in use goes when it is given back.
    void drop_all() {
        // An entry in use cannot be finalized under the `Stmt` that is stepping it. It is marked
        // stale instead, which keeps `take` from handing it out again and makes `give_back`
        // finalize it.
        std::erase_if(entries_, [](Entry& entry) {
            if (entry.in_use) {
                entry.stale = true;
                return false;
            }
            sqlite3_finalize(entry.stmt);
            return true;
        });
    }

private:
    static constexpr std::size_t kCapacity = 24;
    struct Entry {
        std::string sql;
        sqlite3_stmt* stmt = nullptr;
        bool in_use = false;
        bool stale = false;  // compiled before the schema may have changed
        std::uint64_t last_use = 0;
    };
    std::vector<Entry> entries_;
    // A counter instead of a clock: the entry with the smallest `last_use` is the least recently
    // used.
    std::uint64_t uses_ = 0;
};

// ---- Db ----

Result<Db> Db::open(const std::string& path, OpenMode mode) {
    // With the URI flag, a path that begins with "file:" is read as a URI, parameters included.
    // Without SQLite's mutex, callers must not use one connection from two threads at once.
    int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    switch (mode) {
        case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
        case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
        case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    // Takes ownership before the code is checked, because a failed open usually still returns a
    // handle that has to be closed. The error below is built while that handle is open.
    Db db(handle);
    if (rc != SQLITE_OK) return sqlite_error(handle, rc);
    // Makes later calls return extended codes, which is what `sqlite_error` compares with the
    // connection's own extended code.
    sqlite3_extended_result_codes(handle, 1);
    // Runs when a commit is about to happen. The zero lets it go on; any other value would turn
    // the commit into a rollback.
    sqlite3_commit_hook(
        handle,
        [](void*) {
            database_file::note_commit();
            return 0;
        },
        nullptr);
    db.remember_file(path);
    // This setting belongs to the connection, not to the file, so each open has to make it;
    // cascading deletes depend on it.
    TRY(db.exec("pragma foreign_keys = ON"));
    return db;
}

// The file the connection opened: SQLite opens it at once, under the name it
// resolved (links followed), which its -wal and -shm names follow.
void Db::remember_file(const std::string& path) {
    // A database in memory or a temporary one has no file name, and the empty text is passed on
    // for it.
    const char* resolved = sqlite3_db_filename(handle_, "main");
    file_ = database_file::identify_opened_file(path, resolved ? resolved : "");
}

Db::Db() = default;

Db::Db(sqlite3* handle) : handle_(handle) {}

Db::Db(Db&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)),
          cache_(std::move(other.cache_)),
          file_(std::exchange(other.file_, std::nullopt)),
          busy_timeout_ms_(other.busy_timeout_ms_),
          retired_(std::exchange(other.retired_, false)) {}

// The connection already held is closed first, or its handle would leak. Statements from `other`
// stay usable after the move: they hold the SQLite handle and the address of the cache, and
// neither changes.
Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        cache_ = std::move(other.cache_);
        file_ = std::exchange(other.file_, std::nullopt);
        busy_timeout_ms_ = other.busy_timeout_ms_;
        retired_ = std::exchange(other.retired_, false);
    }
    return *this;
}

Db::~Db() { close(); }

void Db::close() {
    // A plain close would checkpoint into, and unlink, what the path's -wal
    // and -shm name now.
    if (file_has_moved()) return retire();
    cache_.reset();  // its statements are finalized before the connection closes
    // If a `Stmt` outside the cache is still open, SQLite delays the real close until that
    // statement is finalized. A null handle, left by a move or an earlier close, is skipped.
    if (handle_) sqlite3_close_v2(handle_);
    handle_ = nullptr;
}

void Db::retire() {
    if (!handle_) return;
    cache_.reset();
    // An open transaction has to end first, since SQLite does not checkpoint from a connection
    // that holds a write transaction.
    if (!sqlite3_get_autocommit(handle_)) (void)sqlite3_exec(handle_, "rollback", nullptr, nullptr, nullptr);
    // Truncated as well where no other connection is in it: a log still at
    // its name (no process noticed the move) then holds nothing to replay.
    sqlite3_busy_timeout(handle_, 0);
    (void)sqlite3_wal_checkpoint_v2(handle_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    (void)sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Checkpointing on close was switched off just above, so closing leaves the log files at the
    // path alone.
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    retired_ = true;
}

Result<void> Db::exec(std::string_view sql) {
    // What runs here may change the schema (it is set up, migrated and its
    // search index rebuilt through here), and a statement prepared before
    // would then fail only when it runs, where a new preparation fails as
    // one: the kept statements go. Transaction control keeps them.
    if (cache_ && !is_transaction_control(sql)) cache_->drop_all();
    // `sqlite3_exec` needs text that ends in a null byte, which a string view does not promise.
    std::string owned(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(handle_, owned.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // SQLite allocates the message, so it is freed, but only after the error has been built
        // from it. It can be null, and then the general text for the code is used.
        Error error(message ? message : sqlite3_errstr(rc), kind_of(rc));
        sqlite3_free(message);
        return error;
    }
    return ok();
}

Result<Stmt> Db::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // Compiles the first statement of the text only; anything after it is ignored without an
    // error. Use `exec` for several statements.
    int rc = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return sqlite_error(handle_, rc);
    }
    // Empty text, or text with nothing but a comment, compiles successfully to a null statement.
    if (!stmt) return Error("no SQL statement to prepare");
    return Stmt(stmt, handle_);
}

// Ends in one of three ways: an idle statement with this text is reused, a new one is compiled and
// kept, or, with every slot in use, the new one is handed out uncached and finalized on release.
// The bindings are empty in each case, because `give_back` clears them.
Result<Stmt> Db::prepare_cached(std::string_view sql) {
    if (!cache_) cache_ = std::make_unique<StatementCache>();
    if (sqlite3_stmt* kept = cache_->take(sql)) return Stmt(kept, handle_, cache_.get());
    sqlite3_stmt* stmt = nullptr;
    // The persistent flag tells SQLite that the statement will be held for long, so it avoids the
    // small memory pool meant for short use.
    int rc = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return sqlite_error(handle_, rc);
    }
    if (!stmt) return Error("no SQL statement to prepare");
    if (!cache_->keep(sql, stmt)) return Stmt(stmt, handle_);
    return Stmt(stmt, handle_, cache_.get());
}

Result<void> Db::set_busy_timeout(int milliseconds) {
    int rc = sqlite3_busy_timeout(handle_, milliseconds);
    if (rc != SQLITE_OK) return sqlite_error(handle_, rc);
    // Remembered so that `checkpoint_log_without_waiting` can put it back.
    busy_timeout_ms_ = milliseconds;
    return ok();
}

// Sets the timeout to zero for this one call, so a reader or writer in the way gives false at once
// instead of a wait. The log is then simply left for a later attempt.
bool Db::checkpoint_log_without_waiting() {
    if (!handle_) return false;
    sqlite3_busy_timeout(handle_, 0);
    int rc = sqlite3_wal_checkpoint_v2(handle_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(handle_, busy_timeout_ms_);
    return rc == SQLITE_OK;
}

std::int64_t Db::changes() const { return sqlite3_changes64(handle_); }
std::int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle_); }
bool Db::in_transaction() const { return handle_ && !sqlite3_get_autocommit(handle_); }
std::string Db::last_error() const { return handle_ ? sqlite3_errmsg(handle_) : ""; }

// False without an open handle or a remembered file, and for any answer of `look` other than
// `Moved`.
bool Db::file_has_moved() const { return handle_ && file_ && file_->look() == database_file::Look::Moved; }

// ---- Row ----

int Row::column_count() const { return sqlite3_column_count(stmt_); }

// With a cache, the first lookup stores the column names. For "select id, name, id" it stores
// "id", "name" and a null byte. Finding "id" at 0 sets `next_` to 1, so a lookup of "name"
// succeeds on its first comparison and moves `next_` to 2. A lookup out of order falls back to a
// scan from the start. Without a cache, the names are read from SQLite on each call.
Result<int> Row::index_of(std::string_view name) const {
    int count = sqlite3_column_count(stmt_);
    if (cache_) {
        std::vector<std::string>& names = cache_->names;
        if (names.empty()) {
            names.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                const char* column = sqlite3_column_name(stmt_, i);
                std::string_view text = column ? column : "";
                // Only the first column of a name is ever found; later ones get
                // a name no lookup can match.
                bool repeated = std::any_of(names.begin(), names.end(),
                                            [&](const std::string& earlier) { return ascii_iequals(earlier, text); });
                names.emplace_back(repeated ? std::string_view("\0", 1) : text);
            }
        }
        // Records read their columns mostly in select order: try the one after
        // the last found first (a repeated name is never cached, see above).
        if (next_ < count && ascii_iequals(names[static_cast<std::size_t>(next_)], name)) return next_++;
        for (int i = 0; i < count; ++i)
            if (ascii_iequals(names[static_cast<std::size_t>(i)], name)) {
                next_ = i + 1;
                return i;
            }
    } else {
        for (int i = 0; i < count; ++i) {
            const char* column = sqlite3_column_name(stmt_, i);
            if (column && ascii_iequals(column, name)) return i;
        }
    }
    return Error(fmt::format("Invalid column name: {}", name));
}

// Tells whether the names match the first columns in order, so that a caller may read them by
// index. The remembered answer is keyed by the address of the list, not its content or length:
// pass a fixed list that outlives the cache, and do not pass a shorter or longer part of it from
// the same address.
bool Row::columns_begin_with(std::span<const std::string_view> names) const {
    if (cache_ && cache_->checked_list == names.data()) return cache_->begins_with_checked_list;
    bool begins = true;
    for (std::size_t i = 0; i < names.size() && begins; ++i) {
        auto found = index_of(names[i]);
        begins = found && *found == static_cast<int>(i);
    }
    if (cache_) {
        cache_->checked_list = names.data();
        cache_->begins_with_checked_list = begins;
    }
    return begins;
}

Result<std::optional<std::string_view>> Row::optional_text_view_at(int index) const {
    // SQLite leaves the result for an index out of range undefined, so it is refused here.
    if (index < 0 || index >= sqlite3_column_count(stmt_)) return Error(fmt::format("Invalid column index: {}", index));
    int type = sqlite3_column_type(stmt_, index);
    if (type == SQLITE_NULL) return std::optional<std::string_view>();
    if (type != SQLITE_TEXT) return column_type_error(stmt_, index);
    // The text is fetched before its length, the order SQLite asks for. The view points into
    // SQLite's memory and is valid only until the statement is stepped, reset or finalized;
    // `optional_text_at` returns a copy instead.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    std::string_view text(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
    if (!is_valid_utf8(text))
        return Error(fmt::format("Text encoding error at index: {}: invalid utf-8 sequence", index));
    return std::optional<std::string_view>(text);
}

Result<std::string_view> Row::text_view_at(int index) const {
    auto text = TRY(optional_text_view_at(index));
    // Null is an error for a required text, reported as the column type "Null".
    if (!text) return column_type_error(stmt_, index);
    return *text;
}

Result<std::optional<std::string>> Row::optional_text_at(int index) const {
    auto text = TRY(optional_text_view_at(index));
    if (!text) return std::optional<std::string>();
    return std::optional<std::string>(std::string(*text));
}

Result<std::string> Row::text_at(int index) const { return std::string(TRY(text_view_at(index))); }

Result<std::int64_t> Row::integer_at(int index) const {
    if (index < 0 || index >= sqlite3_column_count(stmt_)) return Error(fmt::format("Invalid column index: {}", index));
    // No conversion takes place: the text '12' or the real 12.0 is an error, where SQLite itself
    // would return 12.
    if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return column_type_error(stmt_, index);
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

// Skips the range and UTF-8 checks of `optional_text_view_at` and returns nothing for any value
// not stored as text. The caller has to pass a valid index, and the view is just as short-lived.
std::optional<std::string_view> Row::stored_text_at(int index) const {
    if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    return std::string_view(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

bool Row::is_null_at(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

Result<std::string> Row::text(std::string_view name) const { return text_at(TRY(index_of(name))); }

Result<std::optional<std::string>> Row::optional_text(std::string_view name) const {
    return optional_text_at(TRY(index_of(name)));
}

Result<std::int64_t> Row::integer(std::string_view name) const { return integer_at(TRY(index_of(name))); }

Result<std::optional<std::int64_t>> Row::optional_integer(std::string_view name) const {
    int index = TRY(index_of(name));
    // Tested first, because `integer_at` reports null as a wrong type.
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(TRY(integer_at(index)));
}

Result<bool> Row::flag(std::string_view name) const { return TRY(integer(name)) != 0; }

Error invalid_column_value(std::string message) {
    return Error(fmt::format("Conversion error from type Text at index: 0, {}", message));
}

// ---- Stmt ----

Stmt::Stmt(Stmt&& other) noexcept
        : stmt_(std::exchange(other.stmt_, nullptr)),
          db_(std::exchange(other.db_, nullptr)),
          cache_(std::exchange(other.cache_, nullptr)),
          columns_(std::move(other.columns_)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
    if (this != &other) {
        // The statement held so far is given back or finalized before its pointer is replaced.
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::exchange(other.cache_, nullptr);
        columns_ = std::move(other.columns_);
    }
    return *this;
}

Stmt::~Stmt() { release(); }

void Stmt::release() {
    // A statement that was moved from holds null and has nothing to release.
    if (!stmt_) return;
    if (cache_)
        cache_->give_back(stmt_);
    else
        sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

Result<void> Stmt::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller may drop it right
    // after.
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return sqlite_error(db_, rc);
    return ok();
}

Result<void> Stmt::bind_in_place(int index, std::string_view text) {
    // SQLITE_STATIC makes SQLite keep the pointer and copy nothing. The text has to stay in place
    // and unchanged until the parameter is bound again, or the statement is reset through `reset`
    // or released.
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) return sqlite_error(db_, rc);
    return ok();
}

Result<void> Stmt::bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) return sqlite_error(db_, rc);
    return ok();
}

Result<void> Stmt::bind(int index, Null) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) return sqlite_error(db_, rc);
    return ok();
}

Result<void> Stmt::bind(int index, const std::optional<std::string>& text) {
    if (text) return bind(index, std::string_view(*text));
    return bind(index, Null{});
}

Result<void> Stmt::bind(int index, const Value& value) {
    return std::visit(
        [&](const auto& v) -> Result<void> {
            using V = std::decay_t<decltype(v)>;
            // A `std::string` converts equally well to a view, an optional or a `Value`, so the
            // overload has to be chosen by hand.
            if constexpr (std::is_same_v<V, std::string>)
                return bind(index, std::string_view(v));
            else
                return bind(index, v);
        },
        value);
}

Result<void> Stmt::bind_all(const std::vector<Value>& values) {
    // This is the highest parameter number, not the number of places: "?1, ?4, ?4" gives 4.
    // Without the check, a missing value would be read as null with no error.
    int expected = parameter_count();
    if (static_cast<int>(values.size()) != expected)
        return Error(
            fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", values.size(), expected));
    // SQLite numbers parameters from 1, so `values[0]` goes to ?1.
    for (std::size_t i = 0; i < values.size(); ++i) TRY(bind(static_cast<int>(i) + 1, values[i]));
    return ok();
}

int Stmt::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

Result<bool> Stmt::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    // The run is over, by its end or by an error. SQLite may compile the statement again at the
    // start of the next run if the schema has changed, so nothing remembered about the columns is
    // carried over.
    columns_.clear();
    if (rc == SQLITE_DONE) return false;
    return sqlite_error(db_, rc);
}

Result<void> Stmt::run() {
    // Steps past any rows the statement returns, because it has finished its work only when SQLite
    // reports it done.
    while (TRY(step())) {}
    return ok();
}

void Stmt::reset() {
    columns_.clear();
    // The returned code only repeats the error of the last step, so it is ignored. Resetting alone
    // would keep the old values bound, hence the call after it.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// ---- Online backup ----

Result<void> copy_database(Db& source, Db& destination, int pages_per_step) {
    // Copies in steps of `pages_per_step` pages, or all at once if that is negative. The source is
    // locked for reading only during a step, so others can write in between. A busy or locked step
    // is not tried again: it ends the loop and comes back as an error.
    sqlite3_backup* backup = sqlite3_backup_init(destination.raw(), "main", source.raw(), "main");
    if (!backup) return sqlite_error(destination.raw());
    int rc = SQLITE_OK;
    do {
        rc = sqlite3_backup_step(backup, pages_per_step);
    } while (rc == SQLITE_OK);
    // Frees the backup on each path and leaves its error on the destination, which is where the
    // message is then read.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) return sqlite_error(destination.raw(), rc);
    return ok();
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Db& db, Kind kind) {
    // "begin immediate" asks for the write lock now, so a conflict shows here; a plain "begin"
    // takes no lock until the first statement that needs one.
    TRY(db.exec(kind == Kind::Immediate ? "begin immediate" : "begin"));
    return Transaction(db);
}

Transaction::~Transaction() { rollback(); }

Result<void> Transaction::commit() {
    if (!db_) return Error("transaction already finished");
    auto result = db_->exec("commit");
    // A failed commit, for instance a busy one, leaves the transaction open, so the caller can try
    // again or let the destructor roll it back.
    if (result) db_ = nullptr;
    return result;
}

void Transaction::rollback() {
    if (db_) {
        // SQLite ends a transaction by itself after some errors, such as a full disk, and
        // "rollback" would then fail. Clearing the pointer makes a second call, or the destructor
        // after a commit, do nothing.
        if (db_->in_transaction()) (void)db_->exec("rollback");
        db_ = nullptr;
    }
}

}  // namespace marlinde::sql
