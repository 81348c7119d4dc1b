/*
 * Brings the store up to the server's changes, page by page. A page passes its numbering check,
 * then its files are staged, then its events are applied, and the cursor that comes out is where
 * the next request starts. The set of waiting items and the staging for their files outlive a
 * page, so what one page holds back affects the file downloads of the later ones.
 */
#include "sync/sync_runner/transfer/pull.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "core/store_facade/sync_apply/pulled_file_staging.hpp"
#include "core/store_facade/sync_apply/waiting_events.hpp"
#include "sync/sync_log.hpp"
#include "sync/sync_runner/transfer/assets.hpp"

namespace marlinde::sync {
namespace {

// The ending holds because check_page_numbering runs before any file is fetched or event applied;
// pages applied earlier in the pass stay applied.
Error server_numbering_error(std::string what) {
    return Error("Cloud Sync server error: the server sent " + what + "; nothing of the page was applied");
}

// Every event's server sequence readable and at most the page's latest, and
// none given to two different events; the same event listed twice counts
// once. Whatever their order: the page is applied in the order it lists them.
Result<void> check_page_numbering(SyncPullResponse& page) {
    // Maps a sequence to the index of the event that had it first. Nothing is erased while the
    // loop runs, so these indices and those in repeats stay right.
    std::unordered_map<std::int64_t, std::size_t> first_at;
    std::vector<std::size_t> repeats;
    for (std::size_t i = 0; i < page.events.size(); ++i) {
        const SyncEvent& event = page.events[i].event;
        if (!event.server_seq)
            return server_numbering_error(
                fmt::format("a change whose server seq cannot be read (op id {})",
                            shown_peer_text(event.client_op_id.empty() ? std::string("<none>") : event.client_op_id)));
        const std::int64_t seq = *event.server_seq;
        if (seq > page.latest_server_seq)
            return server_numbering_error(
                fmt::format("server seq {} in a page whose latest server seq is {}", seq, page.latest_server_seq));
        // emplace leaves an existing entry alone, so first then points at the earlier event. With
        // sequences 5, 5, 6 and one op id on both fives, index 1 goes into repeats; with two op
        // ids the page fails.
        auto [first, inserted] = first_at.emplace(seq, i);
        if (inserted) continue;
        if (page.events[first->second].event.client_op_id != event.client_op_id)
            return server_numbering_error(fmt::format("server seq {} for two different changes", seq));
        repeats.push_back(i);
    }
    // Erased from the back, so the indices still to come do not shift. For repeats 1 and 3,
    // erasing 1 first would move the other repeat to index 2 and the wrong event would go.
    for (auto at = repeats.rbegin(); at != repeats.rend(); ++at)
        page.events.erase(page.events.begin() + static_cast<std::ptrdiff_t>(*at));
    return ok();
}

}  // namespace

Error server_history_behind_error(std::int64_t latest_server_seq, std::int64_t cursor) {
    return Error(
        fmt::format("Cloud Sync stopped: the server's history is behind this device (the server's latest "
                    "server seq is {}, this device has read up to {})",
                    latest_server_seq, cursor));
}

Result<PulledUpTo> pull_remote_events(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                      const SyncBootstrapResponse& reply, std::int64_t target) {
    std::int64_t cursor = TRY(load_sync_state(store)).last_pulled_server_seq;
    // Read once and added to below, so an item held on one page has its files skipped on the next
    // ones.
    WaitingItemIds waiting = TRY(waiting_item_ids(store));
    std::optional<PulledFileStaging> waiting_files;
    for (int pages = 1;; ++pages) {
        TRY(check_sync_sign_in(store, sign_in));
        sync_debug(fmt::format("Cloud Sync pull request after_server_seq={} target_server_seq={}", cursor, target));
        auto page = TRY(backend.pull_events(SyncPullRequest{reply.vault_id, reply.device_id, cursor}));
        sync_debug(fmt::format("Cloud Sync pull response events={} latest_server_seq={}", page.events.size(),
                               page.latest_server_seq));
        const std::int64_t previous = cursor;
        // Equal is fine: a device at 40 that hears 40 is up to date, while 39 means the server is
        // behind it.
        if (page.latest_server_seq < previous) return server_history_behind_error(page.latest_server_seq, previous);
        // Must come before the loop below, which reads server_seq without asking whether it is
        // there.
        TRY(check_page_numbering(page));

        PulledFileStaging staging(store, staging_position_after(previous));
        std::vector<ItemAsset> assets;
        bool moves = false;
        for (const auto& pulled : page.events) {
            // Events at or below the cursor are never applied again; the files
            // of an item that waits are asked for by the next pass's retry.
            if (*pulled.event.server_seq <= previous) continue;
            // Set before the waiting items are skipped: a page whose new changes all belong to
            // such items still counts as one that can move the cursor.
            moves = true;
            if (pulled.event.entity_type == "item" && waiting.contains(pulled.event.entity_id)) continue;
            auto more = pulled_event_assets(pulled);
            assets.insert(assets.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
        // Files come before the events, since applying takes them from staging. One that could not
        // be fetched is marked there and does not fail this call; a lost sign-in, an unauthorized
        // answer or an unreachable server does.
        TRY(download_sync_assets(store, backend, sign_in, reply.vault_id, reply.device_id, assets, staging));
        // The page goes in whole, old events included, so the indices in outcome.held are indices
        // into page.events.
        auto outcome = TRY(
            staging.apply_with_guard([&] { return apply_pulled_sync_events(store, &sign_in, page.events, &staging); }));
        cursor = outcome.cursor;
        // A page of what this device read already cannot move the cursor:
        // while the server says there is more, it makes no progress.
        if (!page.events.empty() && !moves && previous < std::min(target, page.latest_server_seq))
            return Error(fmt::format("Cloud Sync pull made no progress toward server seq {}", target));
        // The files that did arrive for a held event move to the staging kept for waiting items.
        // This has to happen before the page's own staging is discarded.
        for (std::size_t at : outcome.held) {
            const auto& held = page.events[at];
            waiting.insert(held.event.entity_id);
            if (!waiting_files) waiting_files.emplace(store, std::string(kWaitingStagingPosition));
            for (const ItemAsset& asset : pulled_event_assets(held)) staging.hand_over(asset, *waiting_files);
        }
        // With the cursor unmoved, the next request starts from the same place and gets the same
        // staging position, so the files are not discarded.
        if (cursor > previous) staging.discard();
        sync_debug(fmt::format("Cloud Sync applied remote events count={} refused={} waiting={} ack_server_seq={}",
                               page.events.size(), outcome.refused.size(), outcome.held.size(), cursor));
        // Looked at after the cursor and the held events are dealt with, so the changes before the
        // newer one keep their effect.
        if (outcome.newer_version) {
            sync_warn(
                fmt::format("Cloud Sync stopped before a remote event of a newer version server_seq_after={} "
                            "reason={}",
                            cursor, shown_peer_text(*outcome.newer_version)));
            return Error(std::string(kNewerVersionSyncMessage), ErrorKind::NewerSyncEvent);
        }
        PulledUpTo pulled{.cursor = cursor, .latest_server_seq = page.latest_server_seq, .more_on_server = false};
        // The page's own latest can end the pull short of the target: with target 30, a page whose
        // latest is 20 and a cursor at 20, the pass returns 20 with more_on_server false.
        if (cursor >= target || page.events.empty() || cursor >= page.latest_server_seq) return pulled;
        // Reached when a page with events left the cursor still and short of both limits; going on
        // would send the same request again.
        if (cursor <= previous)
            return Error(fmt::format("Cloud Sync pull made no progress toward server seq {}", target));
        // Tested after the normal ends, so a pass that reaches its target on exactly the last
        // allowed page does not report more.
        if (pages >= kMaxPulledPagesPerPass) {
            sync_debug(fmt::format("Cloud Sync pull paused after pages={} ack_server_seq={}", pages, cursor));
            pulled.more_on_server = true;
            return pulled;
        }
    }
}

}  // namespace marlinde::sync
