#pragma once
// Thin RAII layer over the SQLite C API. Values are always bound, never spliced
// into SQL. Column reads follow one rule set: columns are found by name
// (ASCII case-insensitive, first match), and a stored value of the wrong
// storage class is an error, never a silent conversion.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/database_file/file_identity.hpp"
#include "core/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace marlinde::sql {

struct Null {};
using Value = std::variant<Null, std::int64_t, std::string>;

enum class OpenMode {
    ReadWriteCreate,  // read-write, create if missing, URI names allowed, no library mutex
    ReadWrite,        // the same without creating
    ReadOnly,
};

class Stmt;
class StatementCache;

class Db {
public:
    // Opens a connection and switches foreign-key enforcement on. Its commits
    // are told to `database_file::note_commit`. The error is the library's
    // own text; callers add their context.
    static Result<Db> open(const std::string& path, OpenMode mode = OpenMode::ReadWriteCreate);

    Db();
    Db(Db&& other) noexcept;
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    Result<void> exec(std::string_view sql);  // one or more statements, no parameters
    Result<Stmt> prepare(std::string_view sql);
    // The same through the connection's cache: a statement of the same text
    // that was prepared before and is not in use is handed out again, reset
    // and unbound, instead of being prepared anew. For statements that run
    // again and again; their texts bind every value. A cached statement must
    // not outlive its connection.
    Result<Stmt> prepare_cached(std::string_view sql);
    // Prepares one statement, binds the values to ?1, ?2, ... in order and
    // steps it to the end.
    template <class... Args>
    Result<void> run(std::string_view sql, const Args&... values);
    Result<void> set_busy_timeout(int milliseconds);
    // Copies the log into the file and truncates it, without waiting for a
    // reader or a writer of another connection; answers whether it did.
    bool checkpoint_log_without_waiting();

    std::int64_t changes() const;
    std::int64_t last_insert_rowid() const;
    bool in_transaction() const;
    std::string last_error() const;
    // Whether the database's path no longer names the file this connection
    // opened (removed, renamed, replaced, or a link pointed elsewhere since
    // the open), by one stat of the path. False for a database without a
    // file, when the path cannot be looked at, and once retired.
    bool file_has_moved() const;
    // Absent for a database without a file.
    const std::optional<database_file::FileIdentity>& opened_file() const { return file_; }

    // Stops using a connection whose file was replaced or moved under it,
    // leaving the files now beside the path alone. SQLite finds its -wal and
    // -shm by name, and the last close of a connection checkpoints and then
    // unlinks both names: after a replacement those names may be the new
    // database's. So what the log holds is copied into the file this
    // connection holds, and the log truncated, through its descriptors and
    // without waiting for another connection (the last of this process to
    // retire finds none), and
    // the connection is closed with the close-time checkpoint, and with it
    // the unlinks, switched off. Every later use finds the connection closed.
    void retire();
    bool retired() const { return retired_; }

    sqlite3* raw() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    explicit Db(sqlite3* handle);
    void close();
    void remember_file(const std::string& path);
    sqlite3* handle_ = nullptr;
    std::unique_ptr<StatementCache> cache_;  // made by the first cached preparation
    std::optional<database_file::FileIdentity> file_;
    int busy_timeout_ms_ = 0;
    bool retired_ = false;
};

// What the rows of one run of a statement learn about its columns: their
// names, so a lookup by name does not go back to the library for every
// column, and whether they begin with a given list of names.
struct ColumnCache {
    std::vector<std::string> names;
    const std::string_view* checked_list = nullptr;
    bool begins_with_checked_list = false;

    void clear() {
        names.clear();
        checked_list = nullptr;
    }
};

// The current row of a stepped statement, read under the column rules.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Row(sqlite3_stmt* stmt, ColumnCache* cache) : stmt_(stmt), cache_(cache) {}

    Result<int> index_of(std::string_view name) const;
    // Whether the columns begin with `names`, in this order and each the first
    // of its name, so that reading one by its place is reading it by name.
    // Known for the rest of the run once asked (for the same list).
    bool columns_begin_with(std::span<const std::string_view> names) const;

    Result<std::string> text(std::string_view name) const;
    Result<std::optional<std::string>> optional_text(std::string_view name) const;
    Result<std::int64_t> integer(std::string_view name) const;
    Result<std::optional<std::int64_t>> optional_integer(std::string_view name) const;
    Result<bool> flag(std::string_view name) const;  // 0 is false, any other integer true

    Result<std::string> text_at(int index) const;
    Result<std::optional<std::string>> optional_text_at(int index) const;
    // The same reads without a copy: the view lasts until the next step.
    Result<std::string_view> text_view_at(int index) const;
    Result<std::optional<std::string_view>> optional_text_view_at(int index) const;
    Result<std::int64_t> integer_at(int index) const;
    // The stored text as it is, without the UTF-8 check, when the value is of
    // storage class text; absent for any other class. For writers that check
    // the text as they copy it.
    std::optional<std::string_view> stored_text_at(int index) const;
    bool is_null_at(int index) const;

    int column_count() const;

private:
    sqlite3_stmt* stmt_;
    ColumnCache* cache_ = nullptr;
    mutable int next_ = 0;  // where the next lookup by name looks first
};

// The conversion failure of a column whose text names no enumeration value.
Error invalid_column_value(std::string message);

class Stmt {
public:
    Stmt(Stmt&& other) noexcept;
    Stmt& operator=(Stmt&& other) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    // Parameters are numbered from 1.
    Result<void> bind(int index, std::string_view text);
    // Binds the text without copying it: it must stay in place, unchanged,
    // until the statement is reset or destroyed.
    Result<void> bind_in_place(int index, std::string_view text);
    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, Null);
    Result<void> bind(int index, const std::optional<std::string>& text);
    Result<void> bind(int index, const Value& value);
    // Binds each value by position; a count that differs from the statement's
    // parameters fails.
    Result<void> bind_all(const std::vector<Value>& values);
    template <class... Args>
    Result<void> bind_values(const Args&... args) {
        int index = 0;
        Result<void> result;
        ((result ? (void)(result = bind(++index, args)) : void()), ...);
        return result;
    }

    int parameter_count() const;

    Result<bool> step();  // true while a row is available
    Result<void> run();   // steps to the end, ignoring rows
    Row row() const { return Row(stmt_, &columns_); }
    void reset();

private:
    friend class Db;
    Stmt(sqlite3_stmt* stmt, sqlite3* db, StatementCache* cache = nullptr) : stmt_(stmt), db_(db), cache_(cache) {}
    // Finalizes the statement, or gives it back to the cache it came from.
    void release();
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    StatementCache* cache_ = nullptr;
    // Filled by the first lookup by name of a run; a new run may follow a
    // re-preparation with other columns, so it is dropped when a run ends.
    mutable ColumnCache columns_;
};

template <class... Args>
Result<void> Db::run(std::string_view sql, const Args&... values) {
    auto stmt = TRY(prepare(sql));
    TRY(stmt.bind_values(values...));
    return stmt.run();
}

// Copies `source`'s main database into `destination`'s with SQLite's online
// backup, `pages_per_step` pages at a time without a pause; a step that
// answers busy or locked ends the copy like any other failure.
Result<void> copy_database(Db& source, Db& destination, int pages_per_step = 100);

// A transaction that rolls back in its destructor unless committed.
class Transaction {
public:
    enum class Kind { Deferred, Immediate };

    static Result<Transaction> begin(Db& db, Kind kind = Kind::Deferred);
    Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    Result<void> commit();
    void rollback();  // errors of the rollback itself are dropped

private:
    explicit Transaction(Db& db) : db_(&db) {}
    Db* db_;
};

}  // namespace marlinde::sql
