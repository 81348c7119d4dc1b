#pragma once
// The JSON form of SyncStatus: twelve members in a fixed order, absent texts
// as null. Sync command results, the status event and the CLI all print it.
#include <string>

#include "core/records/sync_records.hpp"

namespace marlinde::sync {

void serialize_sync_status(const SyncStatus& status, std::string& out);
std::string sync_status_json(const SyncStatus& status);

}  // namespace marlinde::sync
