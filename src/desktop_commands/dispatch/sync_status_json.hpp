#pragma once
// The JSON form of SyncStatus as the sync commands answer it and the status
// event carries it.
#include <string>

#include "core/records/sync_records.hpp"

namespace marlinde::desktop {

std::string sync_status_json(const SyncStatus& status);

}  // namespace marlinde::desktop
