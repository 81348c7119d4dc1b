/*
 * Runs one sync pass as a fixed chain of steps, where a failure returned through TRY ends the
 * pass. Local checks come first and need no network; the server's bootstrap reply then supplies
 * the vault and device ids that the transfer steps use. The push hands its target to the pull, and
 * the pull hands back the cursor that is acknowledged and recorded. The sign-in read at the start
 * goes along into the later steps that write, which ties them to one account.
 */
#include "sync/sync_runner/run_loop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/store_facade/sync/journal_exchange.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync/sync_status.hpp"
#include "core/store_facade/sync_apply/pulled_file_staging.hpp"
#include "sync/sync_log.hpp"
#include "sync/sync_runner/bootstrap.hpp"
#include "sync/sync_runner/transfer/pull.hpp"
#include "sync/sync_runner/transfer/push.hpp"
#include "sync/sync_runner/transfer/waiting.hpp"
#include "sync/sync_session.hpp"

namespace marlinde::sync {

namespace {

// Every acknowledged sequence lies at most at the server's latest, which
// the pull read after the push. One above it is the server's fault: the
// journal keeps the latest in its place, so that no later change of another
// device loses to it, and the pass says so.
Result<void> check_acknowledgements(LocalStore& store, const SyncSignIn& sign_in, const PushedEvents& pushed,
                                    const PulledUpTo& pulled) {
    // The journal's answer and this pass's highest acknowledgement are merged into the larger one.
    // With a latest of 5, an acknowledgement of 9 and nothing from the journal, value_or makes it
    // 9; had the journal reported 12, 12 would stand.
    std::optional<std::int64_t> above = TRY(settle_acknowledged_server_seqs(store, sign_in, pulled.latest_server_seq));
    if (pushed.highest_ack && *pushed.highest_ack > pulled.latest_server_seq)
        above = std::max(above.value_or(*pushed.highest_ack), *pushed.highest_ack);
    if (!above) return ok();
    return Error(fmt::format(
        "Cloud Sync server error: the server acknowledged this device's changes up to server seq {} but its latest "
        "server seq is {}",
        *above, pulled.latest_server_seq));
}

Result<SyncStatus> run_pass(LocalStore& store, SyncBackend& backend, const std::optional<SyncSignIn>& expected) {
    auto state = TRY(load_sync_state(store));
    sync_debug(
        fmt::format("Cloud Sync run loaded state enabled={} signed_in={} paused={} region={} "
                    "last_pulled_server_seq={}",
                    state.enabled, state.signed_in, state.paused, state.region, state.last_pulled_server_seq));
    // Tested before signed_in, so a caller whose sign-in is gone gets SignInChanged rather than
    // the request to sign in.
    if (expected && current_sync_sign_in(state) != *expected)
        return Error(std::string(kSignedOutDuringRunMessage), ErrorKind::SignInChanged);
    if (!state.signed_in) {
        sync_debug("Cloud Sync run rejected signed_in=false");
        return Error(std::string(kSignInBeforeSyncMessage));
    }
    if (state.paused) {
        sync_debug("Cloud Sync run skipped paused=true");
        return get_sync_status(store);
    }
    if (!state.user_id) return Error("sync user missing");
    // Every write below is this sign-in's: after a sign-out, or a sign-in
    // anew, the pass writes nothing more and fails.
    const SyncSignIn sign_in = *current_sync_sign_in(state);
    remove_abandoned_asset_staging(store);

    // Read from the state loaded before enable_sync_session stores a device id; taken later, it
    // would be true on a first pass too.
    const bool registered = state.device_id.has_value();
    sync_debug(fmt::format("Cloud Sync bootstrap request device_registered={} last_pulled_server_seq={}", registered,
                           state.last_pulled_server_seq));
    auto reply = TRY(backend.bootstrap(SyncBootstrapRequest{*state.user_id, state.device_id}));
    sync_debug(fmt::format("Cloud Sync bootstrap response latest_snapshot={} latest_server_seq={}",
                           reply.latest_snapshot.has_value(), reply.latest_server_seq));
    // Equal numbers pass; a latest of 1 against a cursor of 2 ends the pass before the session is
    // enabled.
    if (reply.latest_server_seq < state.last_pulled_server_seq)
        return server_history_behind_error(reply.latest_server_seq, state.last_pulled_server_seq);
    TRY(enable_sync_session(store, sign_in, reply.vault_id, reply.device_id));
    sync_debug("Cloud Sync local session enabled");

    // Comes before the steps that can set changes aside, so those are first retried by the next
    // pass.
    TRY(retry_waiting_changes(store, backend, sign_in, reply));
    TRY(bootstrap_sync_snapshot(store, backend, sign_in, reply, !registered || state.bootstrap_pending));
    const PushedEvents pushed = TRY(push_local_events(store, backend, sign_in, reply));
    const PulledUpTo pulled = TRY(pull_remote_events(store, backend, sign_in, reply, pushed.target));
    TRY(backend.ack(reply.vault_id, reply.device_id, pulled.cursor));
    // Fails before record_sync_success, though the pull's cursor has already been acknowledged by
    // then.
    TRY(check_acknowledgements(store, sign_in, pushed, pulled));
    auto status = TRY(record_sync_success(store, sign_in, pulled.cursor, pulled.more_on_server));
    sync_debug(fmt::format("Cloud Sync run completed state={} pending_count={} last_pulled_server_seq={}", status.state,
                           status.pending_count, status.last_pulled_server_seq));
    return status;
}

}  // namespace

Result<SyncStatus> run_sync_once(LocalStore& store, SyncBackend& backend) {
    // nullopt skips the comparison: the pass takes whichever sign-in is stored when it loads the
    // state.
    return run_pass(store, backend, std::nullopt);
}

Result<SyncStatus> run_sync_once(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in) {
    return run_pass(store, backend, sign_in);
}

}  // namespace marlinde::sync
