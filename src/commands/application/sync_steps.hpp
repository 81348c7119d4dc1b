#pragma once
// The Cloud Sync status step shared by the desktop commands and the CLI.
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"

namespace marlinde::app {

// The status derived from the stored sync state and the pending journal.
Result<SyncStatus> load_sync_status(LocalStore& store);

}  // namespace marlinde::app
