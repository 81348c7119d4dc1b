#pragma once
// The writer of new operation journal entries and the readers of attachment
// paths that pending entries still name.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

// Payload versions written now; kPayloadVersion is also the newest version
// that a pulled event or snapshot may carry.
inline constexpr std::int64_t kPayloadVersion = 6;
inline constexpr std::int64_t kReorderPayloadVersion = 2;

// Appends one pending entry ("op_" + 32 hex digits, created now). Runs inside
// the caller's transaction where there is one.
Result<void> append_op_log_entry(DbLock& db, std::string_view entity_type, std::string_view entity_id,
                                 std::string_view op_type, nlohmann::json payload, std::int64_t payload_version);

using PathSet = std::unordered_set<std::string>;
// `relativePath` of every asset named by a pending "item.create" or
// "item.attach_assets" entry.
Result<PathSet> load_pending_sync_asset_paths(DbLock& db);
Result<bool> is_pending_sync_asset_path(DbLock& db, std::string_view relative_path);

}  // namespace marlinde
