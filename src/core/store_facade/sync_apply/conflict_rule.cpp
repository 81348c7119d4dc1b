/*
 * Builds and runs a single op_log lookup that tells whether a local entry of the same entity, with
 * an op type the caller lists as blocking, holds back a pulled event.
 */
#include "core/store_facade/sync_apply/conflict_rule.hpp"

#include <string>

namespace marlinde {
namespace {

std::string conflict_query(std::size_t op_type_count) {
    std::string sql =
        "select 1 from op_log\n"
        "where entity_type = ?\n"
        "  and entity_id = ?\n"
        "  and op_type in (";
    // Only the number of types shapes the text; two types give "in (?,?)" and the values are bound
    // later.
    for (std::size_t i = 0; i < op_type_count; ++i) sql += i == 0 ? "?" : ",?";
    sql +=
        ")\n"
        "  and (\n"
        "    sync_status = 'pending'\n"
        "    or (sync_status = 'synced' and server_seq is not null and server_seq > ?)\n"
        "  )\n"
        "limit 1";
    return sql;
}

}  // namespace

Result<bool> has_newer_or_pending_local_op(DbLock& db, const SyncEvent& event,
                                           std::span<const std::string_view> blocking_op_types) {
    if (!event.server_seq) return false;
    auto check = [&]() -> Result<bool> {
        auto stmt = TRY(db->prepare(conflict_query(blocking_op_types.size())));
        // Binding follows the question marks from left to right, so with two blocking types the
        // sequence is parameter 5.
        int index = 0;
        TRY(stmt.bind(++index, std::string_view(event.entity_type)));
        TRY(stmt.bind(++index, std::string_view(event.entity_id)));
        for (auto op_type : blocking_op_types) TRY(stmt.bind(++index, op_type));
        TRY(stmt.bind(++index, *event.server_seq));
        return stmt.step();
    };
    return context(check(), "check newer or pending local op");
}

}  // namespace marlinde
