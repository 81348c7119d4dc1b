#pragma once
// One pulled record (an event, a snapshot's space or item) between a
// savepoint and its release: a record that fails is undone alone and the
// rest of its transaction stays. A page or snapshot has many records, so the
// three statements are prepared once per connection; nested records reuse
// the name, which SQLite resolves to the innermost savepoint.
#include <type_traits>
#include <utility>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

// A failure no version of the program could get past: the record is refused.
inline bool refuses_pulled_record(const Error& error) {
    return error.is(ErrorKind::BadSyncEvent) || error.is(ErrorKind::Constraint);
}

inline Result<void> run_savepoint_statement(DbLock& db, std::string_view sql) {
    auto stmt = TRY(db->prepare_cached(sql));
    return context(stmt.run(), [&] { return std::string(sql); });
}

// Runs `write`; when it fails, what it wrote is undone and its error returned.
template <class Write>
auto within_record_savepoint(DbLock& db, Write&& write) -> std::invoke_result_t<Write> {
    TRY(run_savepoint_statement(db, "savepoint pulled_record"));
    auto written = std::forward<Write>(write)();
    if (!written) TRY(run_savepoint_statement(db, "rollback to pulled_record"));
    TRY(run_savepoint_statement(db, "release pulled_record"));
    return written;
}

}  // namespace marlinde
