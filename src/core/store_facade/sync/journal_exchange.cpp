/*
 * Reads pending rows of op_log as sync events and writes the server's acknowledgements back into
 * them. Listing and counting share one column list, and counting falls back to the listing when a
 * row would not map, so both report the same error. The two writers run in a change transaction
 * that checks the sign-in before touching a row. A synced row drops out of later listings, because
 * both queries select on sync_status.
 */
#include "core/store_facade/sync/journal_exchange.hpp"

#include <optional>

#include "core/change_transaction.hpp"
#include "core/json/json_syntax.hpp"
#include "core/row_mapping.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/timestamps.hpp"

namespace marlinde {
namespace {

// row_would_map reads these columns by position, with payload_version at 4 and payload at 5, so a
// change of order here must be made there too.
constexpr std::string_view kPendingColumns =
    "select client_op_id, entity_type, entity_id, op_type, payload_version, payload, created_at\n";

constexpr std::string_view kPendingOrder =
    "    from op_log\n"
    "    where sync_status = 'pending'\n"
    "    order by created_at asc, rowid asc";

// A count does not depend on order, so this variant spares the sort.
constexpr std::string_view kUnorderedPending =
    "    from op_log\n"
    "    where sync_status = 'pending'";

Result<std::vector<SyncEvent>> list_pending(DbLock& db) {
    auto stmt = TRY(context(db->prepare_cached(std::string(kPendingColumns) + std::string(kPendingOrder)),
                            "prepare pending sync query"));
    std::vector<SyncEvent> events;
    // Each row is read straight into a new last element; if that fails, the half-filled vector is
    // dropped with the error.
    while (TRY(context(stmt.step(), "query pending sync events")))
        TRY(context(read_pending_op_row(stmt.row(), events.emplace_back()), "map pending sync events"));
    return events;
}

// True when map_pending_op_row would accept the row: the same column reads
// (in kPendingColumns' order) and a payload the same parser accepts, without
// copying a text or building the value.
bool row_would_map(const sql::Row& row) {
    constexpr int kPayloadVersion = 4, kPayload = 5;
    for (int column : {0, 1, 2, 3, 6})
        if (!row.text_view_at(column)) return false;
    if (!row.integer_at(kPayloadVersion)) return false;
    auto payload = row.text_view_at(kPayload);
    return payload && json::is_json_text(*payload);
}

// Counts the pending rows when every one of them would map; absent otherwise.
Result<std::optional<std::int64_t>> count_mappable_pending(DbLock& db) {
    auto stmt = TRY(db->prepare(std::string(kPendingColumns) + std::string(kUnorderedPending)));
    std::int64_t count = 0;
    while (TRY(stmt.step())) {
        // One bad row settles it: the listing has to run anyway to produce the error.
        if (!row_would_map(stmt.row())) return std::optional<std::int64_t>();
        ++count;
    }
    return std::optional<std::int64_t>(count);
}

}  // namespace

Result<std::vector<SyncEvent>> list_pending_sync_events(LocalStore& store) {
    auto db = TRY(store.lock());
    return list_pending(db);
}

Result<std::int64_t> count_pending_sync_events(LocalStore& store) {
    auto db = TRY(store.lock());
    // An error of the quick count is dropped here on purpose. The lock stays held, so the listing
    // below looks at the same rows.
    if (auto counted = count_mappable_pending(db); counted && *counted) return **counted;
    // Some row would not map (or the count failed): the listing gives the exact error.
    auto events = TRY(list_pending(db));
    return static_cast<std::int64_t>(events.size());
}

Result<void> mark_sync_events_pushed(LocalStore& store, const SyncSignIn& sign_in,
                                     const std::vector<SyncPushAck>& acks) {
    auto db = TRY(store.lock());
    const std::string synced_at = now_timestamp();
    return run_change_transaction(db, "mark sync events pushed transaction", [&]() -> Result<void> {
        TRY(check_sync_sign_in(db, sign_in));
        // Prepared with the first acknowledgement, so that its failure names it.
        std::optional<sql::Stmt> stmt;
        for (const auto& ack : acks) {
            auto mark = [&]() -> Result<void> {
                if (!stmt) {
                    stmt = TRY(db->prepare(
                        "update op_log\n"
                        "    set sync_status = 'synced', server_seq = ?1, synced_at = ?2, sync_error = null\n"
                        "    where client_op_id = ?3"));
                }
                // A statement that has run must be reset before SQLite accepts new bindings; for
                // the first acknowledgement this does nothing.
                stmt->reset();
                TRY(stmt->bind_values(ack.server_seq, std::string_view(synced_at), std::string_view(ack.client_op_id)));
                return stmt->run();
            };
            TRY(context(mark(), [&] { return "mark op " + ack.client_op_id + " synced"; }));
        }
        return ok();
    });
}

Result<std::optional<std::int64_t>> settle_acknowledged_server_seqs(LocalStore& store, const SyncSignIn& sign_in,
                                                                    std::int64_t latest) {
    auto db = TRY(store.lock());
    std::optional<std::int64_t> highest;
    // With latest 10 and stored sequences 8, 12 and 15, the rows end as 8, 10 and 10, and the
    // caller gets 15.
    auto settle = [&]() -> Result<void> {
        TRY(check_sync_sign_in(db, sign_in));
        auto read = TRY(db->prepare("select max(server_seq) from op_log where server_seq > ?1"));
        TRY(read.bind(1, latest));
        TRY(read.step());
        // max() without grouping yields one row even when nothing matches, so null is the sign
        // that no entry lies above latest.
        if (read.row().is_null_at(0)) return ok();
        highest = TRY(read.row().integer_at(0));
        return context(db->run("update op_log set server_seq = ?1 where server_seq > ?1", latest),
                       "set back acknowledged server seqs");
    };
    TRY(run_change_transaction(db, "settle acknowledged server seqs transaction", settle));
    // Reached only after the transaction succeeded, so a sequence is not reported as set back when
    // the update failed.
    return highest;
}

}  // namespace marlinde
