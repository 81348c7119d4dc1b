#pragma once
// The sync history: the value an applied remote change overwrote, kept for
// 90 days with the identity of that change.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"

namespace marlinde {

// One row of `sync_history`.
struct SyncHistoryEntry {
    std::string id;
    std::string entity_type;
    std::string entity_id;
    std::string field_name;
    std::optional<std::string> old_value;
    std::string replaced_by_client_op_id;
    std::optional<std::int64_t> server_seq;
    std::string created_at;
    std::string expires_at;

    bool operator==(const SyncHistoryEntry&) const = default;
};

inline constexpr std::chrono::seconds kSyncHistoryLifetime{7'776'000};  // 90 days

// Runs on the caller's connection and transaction.
Result<void> record_sync_history(DbLock& db, const SyncEvent& event, std::string_view field_name,
                                 const std::optional<std::string>& old_value);

}  // namespace marlinde
