/*
 * Brings a device and its vault to a common starting state, in the direction set by whether the
 * reply carries a snapshot. Downwards, files are staged first, the rows follow under the staging
 * guard, and the files of items that must wait move to a second staging area. Upwards, one export
 * of the store decides both which files are sent and what the snapshot holds. A failed step
 * returns at once through TRY, so nothing after it runs.
 */
#include "sync/sync_runner/bootstrap.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "core/records/pulled_snapshot.hpp"
#include "core/store_facade/backup/sync_snapshot.hpp"
#include "core/store_facade/sync_apply/snapshot.hpp"
#include "sync/sync_log.hpp"
#include "sync/sync_runner/transfer/assets.hpp"

namespace marlinde::sync {
namespace {

std::string counts(const SyncSnapshot& snapshot) {
    return fmt::format("payload_version={} space_types={} spaces={} items={}", snapshot.payload_version,
                       snapshot.space_types.size(), snapshot.spaces.size(), snapshot.items.size());
}

}  // namespace

Result<void> bootstrap_sync_snapshot(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                     const SyncBootstrapResponse& reply, bool first_pass) {
    if (!first_pass) {
        sync_debug("Cloud Sync skipping bootstrap snapshot for existing device");
        return ok();
    }
    if (reply.latest_snapshot) {
        auto pulled = TRY(read_pulled_snapshot(reply.latest_snapshot->text));
        const SyncSnapshot& snapshot = pulled.snapshot;
        // Either sign is enough: the reader names a newer version, or the parsed payload_version
        // exceeds kPayloadVersion. Refusing here, before staging begins, leaves the store
        // untouched.
        if (pulled.newer_version || snapshot.payload_version > kPayloadVersion) {
            sync_warn(fmt::format("Cloud Sync stopped before the vault's snapshot of a newer version reason={}",
                                  shown_peer_text(pulled.newer_version.value_or(
                                      fmt::format("payload version {}", snapshot.payload_version)))));
            return Error(std::string(kNewerVersionSyncMessage), ErrorKind::NewerSyncEvent);
        }
        sync_debug("Cloud Sync applying snapshot " + counts(snapshot));
        PulledFileStaging staging(store, std::string(kSnapshotStagingPosition));
        std::vector<ItemAsset> assets;
        for (const ConsumableItem& item : snapshot.items)
            assets.insert(assets.end(), item.assets.begin(), item.assets.end());
        TRY(download_sync_assets(store, backend, sign_in, reply.vault_id, reply.device_id, assets, staging));
        // The downloads are over before the guard is taken, so a slow server does not keep others
        // waiting for it.
        auto applied = TRY(staging.apply_with_guard(
            [&] { return apply_bootstrap_snapshot(store, sign_in, snapshot, pulled.unreadable, &staging); }));
        if (!applied.waiting.empty()) {
            // What came of the files of items that now wait stays for the next pass.
            PulledFileStaging waiting_files(store, std::string(kWaitingStagingPosition));
            // The set holds views into applied.waiting, so applied must stay alive and unchanged
            // until the loop ends.
            const std::unordered_set<std::string_view> waiting(applied.waiting.begin(), applied.waiting.end());
            for (const ConsumableItem& item : snapshot.items)
                if (waiting.contains(item.id))
                    for (const ItemAsset& asset : item.assets) staging.hand_over(asset, waiting_files);
        }
        staging.discard();
        sync_debug(fmt::format("Cloud Sync applied snapshot refused={} waiting={}", applied.refused.size(),
                               applied.waiting.size()));
        return ok();
    }
    auto snapshot = TRY(export_store_snapshot(store));
    sync_debug("Cloud Sync uploading snapshot " + counts(snapshot));
    for (const ConsumableItem& item : snapshot.items)
        TRY(upload_sync_assets(store, backend, sign_in, reply.vault_id, reply.device_id, item.assets));
    // Goes up only after the files of its items: when a file fails, this pass leaves no snapshot
    // in the vault that names files the vault lacks.
    TRY(backend.upload_snapshot(reply.vault_id, reply.device_id, snapshot));
    TRY(record_sync_bootstrap(store, sign_in));
    return ok();
}

}  // namespace marlinde::sync
