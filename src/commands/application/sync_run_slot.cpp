/*
 * Keeps one piece of sync work at a time by storing its status in a mutex-guarded optional: a
 * value means claimed, empty means free. Both claim functions look and fill under a single lock,
 * and the work's owner empties the slot afterwards.
 */
#include "commands/application/sync_run_slot.hpp"

#include <string>

#include "core/store_facade/sync/sync_status.hpp"

namespace marlinde::application {

SharedSyncRunState make_sync_run_state() { return std::make_shared<SyncRunCell>(); }

// The lock is held across the store read, so two callers cannot both find the slot empty. If that
// read fails, the slot has not been filled and stays free.
Result<SyncRunStart> try_start_sync_run(SyncRunCell& slot, LocalStore& store) {
    auto held = TRY(slot.lock(kSyncRunStateUnavailable));
    if (*held) return SyncRunStart{**held, false};
    auto syncing = syncing_sync_status(store);
    if (!syncing) return Error(syncing.error().message());
    *held = *syncing;
    // Moved only after the slot has its own copy.
    return SyncRunStart{std::move(*syncing), true};
}

Result<SyncStatus> claim_sync_run_for_backup_import(SyncRunCell& slot, LocalStore& store) {
    auto held = TRY(slot.lock(kSyncRunStateUnavailable));
    if (*held)
        return Error("wait for the current Cloud Sync run to finish before importing a backup (" + (*held)->message +
                     ")");
    auto status = get_sync_status(store);
    if (!status) return Error(status.error().message());
    // Changes the local copy only; nothing is written to the store.
    status->state = "syncing";
    status->message = std::string(kBackupImportMessage);
    *held = *status;
    return std::move(*status);
}

void clear_sync_run_state(SyncRunCell& slot) {
    if (auto held = slot.lock(kSyncRunStateUnavailable)) (**held).reset();
}

std::optional<SyncStatus> current_sync_run_status(SyncRunCell& slot) {
    auto held = slot.lock(kSyncRunStateUnavailable);
    if (!held) return std::nullopt;
    return **held;
}

}  // namespace marlinde::application
