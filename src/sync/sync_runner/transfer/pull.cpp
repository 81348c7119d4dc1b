#include "sync/sync_runner/transfer/pull.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "core/store_facade/sync_apply/pulled_file_staging.hpp"
#include "sync/sync_log.hpp"
#include "sync/sync_runner/transfer/assets.hpp"

namespace marlinde::sync {
namespace {

// Each event's server sequence above the one before it (the cursor, first)
// and at most the page's latest; an event whose sequence could not be read
// has none to check.
Result<void> check_page_sequences(const SyncPullResponse& page, std::int64_t cursor) {
    std::int64_t last = cursor;
    for (const auto& pulled : page.events) {
        if (!pulled.event.server_seq) continue;
        const std::int64_t seq = *pulled.event.server_seq;
        if (seq <= last || seq > page.latest_server_seq)
            return Error(
                fmt::format("Cloud Sync server error: the server sent server seq {} after {} in a page "
                            "whose latest server seq is {}; nothing of the page was applied",
                            seq, last, page.latest_server_seq));
        last = seq;
    }
    return ok();
}

}  // namespace

Error server_history_behind_error(std::int64_t latest_server_seq, std::int64_t cursor) {
    return Error(
        fmt::format("Cloud Sync stopped: the server's history is behind this device (the server's latest "
                    "server seq is {}, this device has read up to {})",
                    latest_server_seq, cursor));
}

Result<std::int64_t> pull_remote_events(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                        const SyncBootstrapResponse& reply, std::int64_t target) {
    std::int64_t cursor = TRY(load_sync_state(store)).last_pulled_server_seq;
    for (int pages = 1;; ++pages) {
        TRY(check_sync_sign_in(store, sign_in));
        sync_debug(fmt::format("Cloud Sync pull request after_server_seq={} target_server_seq={}", cursor, target));
        auto page = TRY(backend.pull_events(SyncPullRequest{reply.vault_id, reply.device_id, cursor}));
        sync_debug(fmt::format("Cloud Sync pull response events={} latest_server_seq={}", page.events.size(),
                               page.latest_server_seq));
        const std::int64_t previous = cursor;
        if (page.latest_server_seq < previous) return server_history_behind_error(page.latest_server_seq, previous);
        TRY(check_page_sequences(page, previous));
        // A page none of whose sequences could be read cannot move the cursor
        // while the target is ahead: it fails before anything of it is
        // applied, or its events would be applied again on every pass.
        const bool moves = std::ranges::any_of(
            page.events, [&](const auto& pulled) { return pulled.event.server_seq.value_or(previous) > previous; });
        if (!page.events.empty() && !moves && previous < target)
            return Error(fmt::format("Cloud Sync pull made no progress toward server seq {}", target));

        PulledFileStaging staging(store, staging_position_after(previous));
        std::vector<ItemAsset> assets;
        for (const auto& pulled : page.events) {
            auto more = pulled_event_assets(pulled);
            assets.insert(assets.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
        TRY(download_sync_assets(store, backend, sign_in, reply.vault_id, reply.device_id, assets, staging));
        auto outcome = TRY(
            staging.apply_with_guard([&] { return apply_pulled_sync_events(store, &sign_in, page.events, &staging); }));
        cursor = outcome.cursor;
        if (cursor > previous) staging.discard();
        sync_debug(fmt::format("Cloud Sync applied remote events count={} refused={} ack_server_seq={}",
                               page.events.size(), outcome.refused.size(), cursor));
        if (outcome.newer_version) {
            sync_warn(
                fmt::format("Cloud Sync stopped before a remote event of a newer version server_seq_after={} "
                            "reason={}",
                            cursor, shown_peer_text(*outcome.newer_version)));
            return Error(std::string(kNewerVersionSyncMessage), ErrorKind::NewerSyncEvent);
        }
        if (cursor >= target || page.events.empty() || cursor >= page.latest_server_seq) return cursor;
        if (cursor <= previous)
            return Error(fmt::format("Cloud Sync pull made no progress toward server seq {}", target));
        if (pages >= kMaxPulledPagesPerPass) {
            sync_debug(fmt::format("Cloud Sync pull paused after pages={} ack_server_seq={}", pages, cursor));
            return cursor;
        }
    }
}

}  // namespace marlinde::sync
