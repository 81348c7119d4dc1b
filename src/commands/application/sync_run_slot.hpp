#pragma once
// The Cloud Sync run slot: one piece of Cloud Sync work at a time in the
// desktop program, a pass (from a command or the automatic sync thread) or a
// backup import. While the slot holds a status, that status is what
// `sync_status` reports and what a second start is answered with.
//
// Lock order: the slot's mutex before the store's connection mutex; nothing
// takes them the other way round.
#include <memory>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/guarded.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"

namespace marlinde::application {

inline constexpr std::string_view kSyncRunStateUnavailable = "Cloud Sync run state is unavailable";
inline constexpr std::string_view kBackupImportMessage = "Backup import is replacing local data.";

using SyncRunCell = Guarded<std::optional<SyncStatus>>;
using SharedSyncRunState = std::shared_ptr<SyncRunCell>;

SharedSyncRunState make_sync_run_state();

struct SyncRunStart {
    SyncStatus status;  // the new "syncing" status, or the one already in the slot
    bool started = false;
};

// Empty slot: fills it with the store's "syncing" status (started). Held slot:
// a copy of its status (not started).
Result<SyncRunStart> try_start_sync_run(SyncRunCell& slot, LocalStore& store);
// Empty slot: fills it with the stored status as "syncing" with the backup
// import message. Held slot: "wait for the current Cloud Sync run to finish
// before importing a backup (<message>)".
Result<SyncStatus> claim_sync_run_for_backup_import(SyncRunCell& slot, LocalStore& store);
// Empties the slot; a poisoned slot is left as it is.
void clear_sync_run_state(SyncRunCell& slot);
// A copy of the slot's status; nothing when empty or poisoned.
std::optional<SyncStatus> current_sync_run_status(SyncRunCell& slot);

// One claim of the slot, released (the slot emptied) exactly once: by
// release(), or when the guard is destroyed, so work that is dropped or ends
// by an exception never leaves the slot claimed.
class SyncRunGuard {
public:
    explicit SyncRunGuard(SharedSyncRunState slot) : slot_(std::move(slot)) {}
    SyncRunGuard(SyncRunGuard&&) noexcept = default;
    SyncRunGuard& operator=(SyncRunGuard&& other) noexcept {
        if (this != &other) {
            release();
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    SyncRunGuard(const SyncRunGuard&) = delete;
    SyncRunGuard& operator=(const SyncRunGuard&) = delete;
    ~SyncRunGuard() { release(); }

    void release() {
        if (auto slot = std::move(slot_)) clear_sync_run_state(*slot);
    }

private:
    SharedSyncRunState slot_;
};

}  // namespace marlinde::application
