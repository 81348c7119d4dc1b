#pragma once
// How the Cloud Sync client announces a new status to the desktop program
// (the "marlinde://sync-status-changed" event to every web view and native
// listener). Emitting never fails its caller.
#include "core/records/sync_records.hpp"

namespace marlinde::sync {

class SyncStatusEmitter {
public:
    virtual ~SyncStatusEmitter() = default;
    virtual void emit_sync_status_changed(const SyncStatus& status) = 0;
};

}  // namespace marlinde::sync
