/*
 * Writes a whole sync snapshot into the local store as one transaction, so that either all of it
 * lands or none. Both public functions end in apply_snapshot, which tries a quick pass first and
 * runs the same pass again in careful mode when the quick one gave up. Within a pass a
 * SnapshotWriter takes space types, then spaces, then items, because each kind looks up the one
 * before it. A record can be written, refused or left waiting for its file; another kind of error
 * drops the pass.
 */
#include "core/store_facade/sync_apply/snapshot.hpp"

#include <optional>

#include "core/change_transaction.hpp"
#include "core/search_index.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/record_savepoint.hpp"
#include "core/store_facade/sync_apply/snapshot_writer.hpp"
#include "core/store_facade/sync_apply/waiting_events.hpp"

namespace marlinde {
namespace {

// The snapshot in one transaction; none when a quick attempt met a record
// that failed, with nothing written.
Result<std::optional<AppliedSnapshot>> apply_snapshot_once(LocalStore& store, const SyncSignIn* bootstrap,
                                                           const SyncSnapshot& snapshot,
                                                           std::span<const UnreadableSnapshotRecord> unreadable,
                                                           PulledAssetFiles* files, RecordCare care) {
    auto db = TRY(store.lock());
    TRY(require_database_in_place(db));
    // Immediate: the space type lookups read before the writes.
    auto tx = TRY(context(sql::Transaction::begin(*db, sql::Transaction::Kind::Immediate),
                          "begin apply sync snapshot transaction"));
    if (bootstrap) TRY(check_sync_sign_in(db, *bootstrap));
    // The full-text index is filled once at the end: through the per-row
    // triggers it would cost more than all the rows themselves.
    bool index_suspended = TRY(context(suspend_search_index_triggers(db), "suspend search index for snapshot"));
    SnapshotWriter writer(db, files, care);
    AppliedSnapshot applied;
    // Each pass records these anew: the rows of an abandoned pass go with its transaction, and
    // each pass has a writer of its own.
    for (const auto& record : unreadable) TRY(writer.refuse(record.entity_type, record.entity_id, record.reason));
    auto written = [&]() -> Result<void> {
        for (const auto& type : snapshot.space_types)
            TRY(writer.record("space_type", type.id, [&] { return writer.space_type(type); }));
        for (const auto& space : snapshot.spaces)
            TRY(writer.record("space", space.id, [&] { return writer.space(space); }));
        std::optional<WaitingChanges> waiting;
        // One clock reading for the whole pass, so items that start to wait together carry the
        // same time.
        const std::int64_t now = waiting_clock_now();
        for (const auto& item : snapshot.items) {
            auto item_written = writer.record("item", item.id, [&] { return writer.item(item); });
            // Only AwaitingFile goes further down; a written item continues the loop, and TRY ends
            // the lambda on an error of another kind.
            if (item_written || !item_written.error().is(ErrorKind::AwaitingFile)) {
                TRY(std::move(item_written));
                continue;
            }
            // Its file has not come: the item waits whole, and the rest lands.
            if (!waiting) waiting = TRY(WaitingChanges::load(db));
            // A value here is the reason the item could not be taken among the waiting ones. It is
            // refused instead, so it ends up in just one of the two lists.
            auto no_room = TRY(waiting->begin(db, item, item_written.error().joined(), now));
            if (no_room)
                TRY(writer.refuse("item", item.id, std::move(*no_room)));
            else
                applied.waiting.push_back(item.id);
        }
        return ok();
    }();
    // Looked at before the error itself: an abandoned pass is the sign to run again, not a
    // failure. Returning without a commit drops its writes and the suspended triggers with them.
    if (!written && writer.abandoned) return std::optional<AppliedSnapshot>();
    if (!written && written.error().is(ErrorKind::NewerSyncEvent))
        return Error(std::string(kNewerVersionSyncMessage), ErrorKind::NewerSyncEvent);
    TRY(std::move(written));
    // Before the commit, so that the rows and the index that covers them become visible together.
    if (index_suspended) TRY(context(resume_search_index(db), "fill search index after snapshot"));
    if (bootstrap) TRY(clear_sync_bootstrap_pending(db));
    TRY(context(tx.commit(), "commit apply sync snapshot transaction"));
    // Logged only after the commit, so the log names no refusal that was rolled back.
    for (const auto& refused : writer.refused) log_refused_sync_event(refused);
    applied.refused = std::move(writer.refused);
    return std::optional<AppliedSnapshot>(std::move(applied));
}

Result<AppliedSnapshot> apply_snapshot(LocalStore& store, const SyncSignIn* bootstrap, const SyncSnapshot& snapshot,
                                       std::span<const UnreadableSnapshotRecord> unreadable, PulledAssetFiles* files) {
    if (snapshot.payload_version > kPayloadVersion)
        return Error(std::string(kNewerVersionSyncMessage), ErrorKind::NewerSyncEvent);
    if (auto applied = TRY(apply_snapshot_once(store, bootstrap, snapshot, unreadable, files, RecordCare::Quick)))
        return std::move(*applied);
    // A careful pass must end in a value or an error, not in the empty optional, as it is
    // dereferenced unchecked.
    return std::move(*TRY(apply_snapshot_once(store, bootstrap, snapshot, unreadable, files, RecordCare::Careful)));
}

}  // namespace

Result<std::vector<RefusedSyncEvent>> apply_sync_snapshot(LocalStore& store, const SyncSnapshot& snapshot,
                                                          PulledAssetFiles* files) {
    return std::move(TRY(apply_snapshot(store, nullptr, snapshot, {}, files)).refused);
}

Result<AppliedSnapshot> apply_bootstrap_snapshot(LocalStore& store, const SyncSignIn& sign_in,
                                                 const SyncSnapshot& snapshot,
                                                 std::span<const UnreadableSnapshotRecord> unreadable,
                                                 PulledAssetFiles* files) {
    return apply_snapshot(store, &sign_in, snapshot, unreadable, files);
}

}  // namespace marlinde
