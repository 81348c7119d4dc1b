#pragma once
// How the records of one pulled page or snapshot (its events, or its spaces,
// items and attachments) are applied so that one record that fails is undone
// alone. A savepoint per record does that, but it journals every database
// page the record touches again: three times the work of a 100,000-item
// snapshot. Records that fail are rare (only a faulty or hostile device
// writes them), so a batch is applied quickly first, without savepoints; the
// first record that fails abandons that attempt, whose transaction rolls back
// whole, and the batch is applied again carefully, each record in a savepoint
// of its own.
#include <type_traits>
#include <utility>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

enum class RecordCare { Quick, Careful };

// A failure that belongs to the record, not to the store or the disk: one no
// version could get past (refused) or one of a newer version.
inline bool is_record_failure(const Error& error) {
    return error.is(ErrorKind::BadSyncEvent) || error.is(ErrorKind::Constraint) || error.is(ErrorKind::NewerSyncEvent);
}

inline bool refuses_pulled_record(const Error& error) {
    return error.is(ErrorKind::BadSyncEvent) || error.is(ErrorKind::Constraint);
}

inline Result<void> run_savepoint_statement(DbLock& db, std::string_view sql) {
    // A batch runs these once per record: prepared once per connection.
    auto stmt = TRY(db->prepare_cached(sql));
    return context(stmt.run(), [&] { return std::string(sql); });
}

// Runs `write`; carefully, what it wrote is undone when it fails. Nested
// records reuse the name, which SQLite resolves to the innermost savepoint.
template <class Write>
auto apply_record(DbLock& db, RecordCare care, Write&& write) -> std::invoke_result_t<Write> {
    if (care == RecordCare::Quick) return std::forward<Write>(write)();
    TRY(run_savepoint_statement(db, "savepoint pulled_record"));
    auto written = std::forward<Write>(write)();
    if (!written) TRY(run_savepoint_statement(db, "rollback to pulled_record"));
    TRY(run_savepoint_statement(db, "release pulled_record"));
    return written;
}

}  // namespace marlinde
