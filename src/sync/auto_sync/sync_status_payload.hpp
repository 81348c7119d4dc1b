#pragma once
// Reading the SyncStatus JSON form back, as the payload of the
// "marlinde://sync-status-changed" event arrives at native listeners.
#include <string_view>
#include <type_traits>

#include "core/error.hpp"
#include "core/json/record_reader.hpp"
#include "core/records/sync_records.hpp"

namespace marlinde {

// The twelve members; the five optional texts may be missing or null.
const json::RecordSpec<SyncStatus>& json_record_spec(std::type_identity<SyncStatus>);

}  // namespace marlinde

namespace marlinde::sync {

Result<SyncStatus> deserialize_sync_status(std::string_view text);

}  // namespace marlinde::sync
