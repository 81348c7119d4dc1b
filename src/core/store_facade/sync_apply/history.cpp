/*
 * Writes one sync_history row for a value that a pulled change is about to replace. The row is
 * first put together as a SyncHistoryEntry and then bound to the insert, with failures wrapped in
 * one message.
 */
#include "core/store_facade/sync_apply/history.hpp"

#include "core/ids.hpp"
#include "core/timestamps.hpp"

namespace marlinde {

Result<void> record_sync_history(DbLock& db, const SyncEvent& event, std::string_view field_name,
                                 const std::optional<std::string>& old_value) {
    // The clock is read twice, first for created_at and then for expires_at, so the two may lie
    // slightly more than the lifetime apart.
    SyncHistoryEntry entry{
        .id = make_id("hist"),
        .entity_type = event.entity_type,
        .entity_id = event.entity_id,
        .field_name = std::string(field_name),
        .old_value = old_value,
        .replaced_by_client_op_id = event.client_op_id,
        .server_seq = event.server_seq,
        .created_at = now_timestamp(),
        .expires_at = format_timestamp(std::chrono::time_point_cast<std::chrono::nanoseconds>(Clock::now()) +
                                       kSyncHistoryLifetime),
    };
    auto insert = [&]() -> Result<void> {
        auto stmt = TRY(db->prepare(
            "insert into sync_history (id, entity_type, entity_id, field_name, old_value, replaced_by_client_op_id, "
            "server_seq, created_at, expires_at) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
        TRY(stmt.bind_values(std::string_view(entry.id), std::string_view(entry.entity_type),
                             std::string_view(entry.entity_id), std::string_view(entry.field_name), entry.old_value,
                             std::string_view(entry.replaced_by_client_op_id)));
        // bind_values has filled parameters 1 to 6, so the rest go by number; an event without a
        // sequence stores null.
        if (entry.server_seq)
            TRY(stmt.bind(7, *entry.server_seq));
        else
            TRY(stmt.bind(7, sql::Null{}));
        TRY(stmt.bind(8, std::string_view(entry.created_at)));
        TRY(stmt.bind(9, std::string_view(entry.expires_at)));
        return stmt.run();
    };
    return context(insert(), "record sync history");
}

}  // namespace marlinde
