/*
 * Sends the journal's pending events in one request once their files are uploaded, then marks what
 * the server acknowledged. The highest acknowledged sequence also sets how far the following pull
 * should go.
 */
#include "sync/sync_runner/transfer/push.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/store_facade/sync/journal_exchange.hpp"
#include "sync/sync_log.hpp"
#include "sync/sync_runner/transfer/assets.hpp"

namespace marlinde::sync {

Result<PushedEvents> push_local_events(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                       const SyncBootstrapResponse& reply) {
    auto events = TRY(list_pending_sync_events(store));
    sync_debug(fmt::format("Cloud Sync pending local events count={}", events.size()));
    if (events.empty()) return PushedEvents{reply.latest_server_seq, std::nullopt};
    // A failed decode or upload returns before the request, so no event reaches the server ahead
    // of its file and all entries stay pending.
    for (const SyncEvent& event : events) {
        auto assets = TRY(decode_sync_item_assets(event));
        TRY(upload_sync_assets(store, backend, sign_in, reply.vault_id, reply.device_id, assets));
    }
    // Counted here because the events are moved into the request.
    const std::size_t sent = events.size();
    auto acks = TRY(backend.push_events(SyncPushRequest{reply.vault_id, reply.device_id, std::move(events)}));
    std::int64_t max_server_seq = 0;
    for (const SyncPushAck& ack : acks) max_server_seq = std::max(max_server_seq, ack.server_seq);
    sync_debug(fmt::format("Cloud Sync pushed local events count={} ack_count={} max_server_seq={}", sent, acks.size(),
                           max_server_seq));
    // With a latest of 7, acks 8 and 9 give target 9 and highest_ack 9; a lone ack 5 gives target
    // 7 and highest_ack 5.
    PushedEvents pushed{reply.latest_server_seq, std::nullopt};
    if (!acks.empty()) {
        pushed.target = std::max(pushed.target, max_server_seq);
        pushed.highest_ack = max_server_seq;
    }
    TRY(mark_sync_events_pushed(store, sign_in, acks));
    return pushed;
}

}  // namespace marlinde::sync
