/*
 * Gathers the assets of all due items into one list, downloads them in a single call into one
 * staging folder, then applies the items' events under that staging's guard. One clock reading
 * serves both the due query and the apply, so both judge by the same moment. A step that fails
 * returns through TRY, before the discard at the end is reached.
 */
#include "sync/sync_runner/transfer/waiting.hpp"

#include <fmt/format.h>

#include "core/store_facade/sync_apply/pulled_file_staging.hpp"
#include "core/store_facade/sync_apply/waiting_events.hpp"
#include "sync/sync_log.hpp"
#include "sync/sync_runner/transfer/assets.hpp"

namespace marlinde::sync {

Result<void> retry_waiting_changes(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                   const SyncBootstrapResponse& reply) {
    const std::int64_t now = waiting_clock_now();
    auto due = TRY(list_due_waiting_items(store, now));
    if (due.empty()) return ok();
    PulledFileStaging staging(store, std::string(kWaitingStagingPosition));
    std::vector<ItemAsset> assets;
    std::vector<std::string> item_ids;
    for (WaitingItem& item : due) {
        item_ids.push_back(std::move(item.item_id));
        assets.insert(assets.end(), std::make_move_iterator(item.assets.begin()),
                      std::make_move_iterator(item.assets.end()));
    }
    TRY(download_sync_assets(store, backend, sign_in, reply.vault_id, reply.device_id, assets, staging));
    auto outcome = TRY(
        staging.apply_with_guard([&] { return apply_waiting_sync_events(store, &sign_in, item_ids, &staging, now); }));
    const auto still = TRY(waiting_item_ids(store));
    sync_debug(fmt::format("Cloud Sync asked again for waiting files items={} applied={} refused={} still_waiting={}",
                           item_ids.size(), outcome.applied, outcome.refused.size(), still.size()));
    // The list is read after the apply and without a time, unlike the due query, so one item still
    // waiting keeps the staged files.
    if (still.empty()) staging.discard();
    return ok();
}

}  // namespace marlinde::sync
