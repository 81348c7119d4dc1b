/*
 * Emits append a copy under the mutex, and emitted() returns a copy of the list under the same
 * mutex, so a test can walk its result while another thread goes on emitting.
 */
#pragma once
// Test support: keeps every status emitted, in order (thread-safe).
#include <mutex>
#include <vector>

#include "sync/auth/sync_status_emitter.hpp"

namespace marlinde::sync::testing {

class RecordingSyncStatusEmitter final : public SyncStatusEmitter {
public:
    void emit_sync_status_changed(const SyncStatus& status) override {
        std::lock_guard lock(mutex_);
        emitted_.push_back(status);
    }
    std::vector<SyncStatus> emitted() const {
        std::lock_guard lock(mutex_);
        return emitted_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<SyncStatus> emitted_;
};

}  // namespace marlinde::sync::testing
