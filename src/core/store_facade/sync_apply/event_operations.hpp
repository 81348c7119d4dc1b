#pragma once
// One function per journal operation type, each applying a pulled event on
// the connection and inside the transaction of the page. The event's payload
// comes parsed, once for the operation.
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"

namespace marlinde {

using EventOperation = Result<void> (*)(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);

// The operation for a journal op type, or null when there is none.
EventOperation find_event_operation(std::string_view op_type);

Result<void> apply_item_create(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_item_update_body(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_item_update_star(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_item_update_space(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_item_reorder(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_item_delete(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_item_restore(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_item_attach_assets(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_item_detach_asset(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);

Result<void> apply_space_create(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_space_rename(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_space_archive(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_space_restore(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_space_update_type(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);

Result<void> apply_space_type_create(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_space_type_rename(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_space_type_archive(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);
Result<void> apply_space_type_restore(DbLock& db, const SyncEvent& event, const nlohmann::json& payload);

}  // namespace marlinde
