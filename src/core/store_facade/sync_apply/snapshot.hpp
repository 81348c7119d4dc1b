#pragma once
// Applying a full-state snapshot to a new device: every space type, space and
// item of the snapshot is inserted or overwrites the local row of its id, in
// one transaction. No conflict rule, no history, no journal, no cursor move;
// local rows the snapshot lacks stay.
//
// Each record is checked on its own as a pulled event is: one that no version
// could hold (an unsafe id or path, a name the local commands refuse, a
// change to a system record) is refused alone and recorded, and the rest is
// applied. The system space and space types are the same on every device
// and are not written.
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/records/pulled_snapshot.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"

namespace marlinde {

// Without files: the attachments' rows are written without looking for
// their files. Returns the refused records; a snapshot of a newer payload
// version fails with kNewerVersionSyncMessage before anything is written.
Result<std::vector<RefusedSyncEvent>> apply_sync_snapshot(LocalStore& store, const SyncSnapshot& snapshot,
                                                          PulledAssetFiles* files = nullptr);
struct AppliedSnapshot {
    std::vector<RefusedSyncEvent> refused;
    std::vector<std::string> waiting;  // the items that wait for their files
};
// A pass's bootstrap: the same, only while `sign_in` lasts, with the records
// that could not be read (read_pulled_snapshot) refused, and the device's
// bootstrap recorded in the same transaction. An item whose attachment file
// has not come waits for it (waiting_events.hpp); the rest lands.
Result<AppliedSnapshot> apply_bootstrap_snapshot(LocalStore& store, const SyncSignIn& sign_in,
                                                 const SyncSnapshot& snapshot,
                                                 std::span<const UnreadableSnapshotRecord> unreadable,
                                                 PulledAssetFiles* files);

}  // namespace marlinde
