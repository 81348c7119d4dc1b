#include "sync/sync_runner/bootstrap.hpp"

#include <fmt/format.h>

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
        const SyncSnapshot& snapshot = *reply.latest_snapshot;
        sync_debug("Cloud Sync applying snapshot " + counts(snapshot));
        AssetStaging staging(store);
        for (const ConsumableItem& item : snapshot.items)
            TRY(download_sync_assets(store, backend, sign_in, reply.vault_id, reply.device_id, item.assets, staging));
        return staging.install_then([&] { return apply_bootstrap_snapshot(store, sign_in, snapshot); });
    }
    auto snapshot = TRY(export_store_snapshot(store));
    sync_debug("Cloud Sync uploading snapshot " + counts(snapshot));
    for (const ConsumableItem& item : snapshot.items)
        TRY(upload_sync_assets(store, backend, sign_in, reply.vault_id, reply.device_id, item.assets));
    TRY(backend.upload_snapshot(reply.vault_id, reply.device_id, snapshot));
    TRY(record_sync_bootstrap(store, sign_in));
    return ok();
}

}  // namespace marlinde::sync
