#include "sync/sync_runner/transfer/pull.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "sync/sync_log.hpp"
#include "sync/sync_runner/transfer/assets.hpp"

namespace marlinde::sync {

Result<std::int64_t> pull_remote_events(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                        const SyncBootstrapResponse& reply, std::int64_t target) {
    std::int64_t cursor = TRY(load_sync_state(store)).last_pulled_server_seq;
    while (true) {
        TRY(check_sync_sign_in(store, sign_in));
        sync_debug(fmt::format("Cloud Sync pull request after_server_seq={} target_server_seq={}", cursor, target));
        auto page = TRY(backend.pull_events(SyncPullRequest{reply.vault_id, reply.device_id, cursor}));
        sync_debug(fmt::format("Cloud Sync pull response events={} latest_server_seq={}", page.events.size(),
                               page.latest_server_seq));
        const std::int64_t previous = cursor;
        // A page that cannot move the cursor while the target is ahead fails
        // before anything of it is applied: its events would come again.
        std::int64_t reach = cursor;
        for (const SyncEvent& event : page.events) reach = std::max(reach, event.server_seq.value_or(reach));
        if (!page.events.empty() && reach < target && reach <= previous)
            return Error(fmt::format("Cloud Sync pull made no progress toward server seq {}", target));
        AssetStaging staging(store);
        for (const SyncEvent& event : page.events) {
            if (is_replayed_sync_event(event, previous)) continue;  // skipped by the apply
            auto assets = TRY(decode_sync_item_assets(event));
            TRY(download_sync_assets(store, backend, sign_in, reply.vault_id, reply.device_id, assets, staging));
        }
        cursor = TRY(staging.install_then([&] { return apply_sync_events(store, sign_in, page.events); }));
        sync_debug(
            fmt::format("Cloud Sync applied remote events count={} ack_server_seq={}", page.events.size(), cursor));
        if (cursor >= target || page.events.empty()) return cursor;
        if (cursor <= previous)
            return Error(fmt::format("Cloud Sync pull made no progress toward server seq {}", target));
    }
}

}  // namespace marlinde::sync
