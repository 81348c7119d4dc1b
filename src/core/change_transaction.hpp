#pragma once
// The one shape of every store write: lock, "begin immediate", the lookups
// the change depends on, its rows and journal entry, "commit". A change thus
// never exists without the entry that syncs it, and nothing it depends on can
// change in between (another process may write to the same file). IMMEDIATE
// because under WAL a deferred read that later writes fails at once instead
// of waiting out the busy timeout.
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/error.hpp"
#include "core/sqlite/db.hpp"
#include "core/store.hpp"

namespace marlinde {

// Before a write: whether the path still names the store's file (one stat);
// a moved file retires the connection (`database_file::require_in_place`).
inline Result<void> require_database_in_place(DbLock& db) { return database_file::require_in_place(db); }

// Runs `body` (returning a Result) between "begin" of `kind` and "commit";
// failures read "begin <what>" / "commit <what>". A failed body, and a failed
// commit, roll back: whenever this returns an error nothing of the body stays.
template <class Body>
auto run_transaction(DbLock& db, sql::Transaction::Kind kind, std::string_view what, Body&& body)
    -> std::invoke_result_t<Body> {
    auto transaction = TRY(context(sql::Transaction::begin(*db, kind), [&] { return "begin " + std::string(what); }));
    auto result = std::forward<Body>(body)();
    if (!result) return result;  // the transaction rolls back as it goes out of scope
    TRY(context(transaction.commit(), [&] { return "commit " + std::string(what); }));
    return result;
}

// A read of several statements as one moment of the store: another
// connection's commit between them would give one answer of two states.
template <class Body>
auto run_read_transaction(DbLock& db, std::string_view what, Body&& body) -> std::invoke_result_t<Body> {
    return run_transaction(db, sql::Transaction::Kind::Deferred, what, std::forward<Body>(body));
}

// The write shape: "begin immediate", the database checked to be the
// profile's, then `body`, then "commit". SQLite goes on writing into a file
// that was unlinked or replaced under it (a removed profile folder, a
// file-level restore), and what it writes there is lost at the next start:
// one stat of the path once the write lock is held, which may have taken
// the busy timeout to come. A moved file retires the connection at once
// and the other stores of the process at their next use.
template <class Body>
auto run_change_transaction(DbLock& db, std::string_view what, Body&& body) -> std::invoke_result_t<Body> {
    return run_transaction(db, sql::Transaction::Kind::Immediate, what, [&]() -> std::invoke_result_t<Body> {
        TRY(require_database_in_place(db));
        return std::forward<Body>(body)();
    });
}

}  // namespace marlinde
