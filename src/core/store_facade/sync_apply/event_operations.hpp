#pragma once
// One function per journal operation type, each checking and applying a
// pulled event on the connection and inside the transaction of the page. The
// event's payload comes parsed, once for the operation. Each checks all it
// needs before its first write; a refusal is an error of kind BadSyncEvent,
// a newer version's event one of kind NewerSyncEvent, and the page undoes
// whatever the event wrote before either. An attachment file that has not
// come fails with kind AwaitingFile before anything is written.
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"

namespace marlinde {

using EventOperation = Result<void> (*)(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                        PulledAssetFiles* files);

// The operation for a journal op type, or null when there is none.
EventOperation find_event_operation(std::string_view op_type);
// Checks the event's frame (ids, entity type, payload object), then applies
// it with its operation; an op type this version does not know is a newer
// version's (ErrorKind::NewerSyncEvent).
Result<void> apply_pulled_event(DbLock& db, const SyncEvent& event, PulledAssetFiles* files);

Result<void> apply_item_create(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                               PulledAssetFiles* files);
Result<void> apply_item_update_body(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                    PulledAssetFiles* files);
Result<void> apply_item_update_star(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                    PulledAssetFiles* files);
Result<void> apply_item_update_space(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                     PulledAssetFiles* files);
Result<void> apply_item_reorder(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                PulledAssetFiles* files);
Result<void> apply_item_delete(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                               PulledAssetFiles* files);
Result<void> apply_item_restore(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                PulledAssetFiles* files);
Result<void> apply_item_attach_assets(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                      PulledAssetFiles* files);
Result<void> apply_item_detach_asset(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                     PulledAssetFiles* files);

Result<void> apply_space_create(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                PulledAssetFiles* files);
Result<void> apply_space_rename(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                PulledAssetFiles* files);
Result<void> apply_space_archive(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                 PulledAssetFiles* files);
Result<void> apply_space_restore(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                 PulledAssetFiles* files);
Result<void> apply_space_update_type(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                     PulledAssetFiles* files);

Result<void> apply_space_type_create(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                     PulledAssetFiles* files);
Result<void> apply_space_type_rename(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                     PulledAssetFiles* files);
Result<void> apply_space_type_archive(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                      PulledAssetFiles* files);
Result<void> apply_space_type_restore(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                      PulledAssetFiles* files);

}  // namespace marlinde
