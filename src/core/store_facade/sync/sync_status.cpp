/*
 * Turns the stored sync state and two counts into the state and message shown to the user.
 * get_sync_status gathers the state, the pending entries and the waiting changes from the store,
 * then hands them to derive_sync_status, which touches no store and makes every choice.
 * syncing_sync_status starts from that result and replaces only its state and message.
 */
#include "core/store_facade/sync/sync_status.hpp"

#include <fmt/format.h>

#include "core/store_facade/sync/journal_exchange.hpp"

namespace marlinde {
namespace {

// Said after the state's own message while any change pulled under this
// sign-in was refused: the user learns that the devices do not hold the same.
std::string refused_note(std::int64_t refused_count) {
    // Gives empty text for zero or less, so the caller can append the note without a test. A count
    // of 3 gives "; 3 change(s) from other devices could not be applied".
    if (refused_count <= 0) return {};
    return fmt::format("; {} change(s) from other devices could not be applied", refused_count);
}

// Said while pulled changes wait on this device for their attachment files.
std::string waiting_note(std::int64_t waiting_count) {
    if (waiting_count <= 0) return {};
    return fmt::format("; {} change(s) from other devices wait for their files", waiting_count);
}

constexpr std::string_view kMoreOnServerMessage = "More changes wait on the server";
constexpr std::string_view kMoreOnServerNote = "; more changes wait on the server";

// Pulled changes held back until their files come (sync_apply/waiting_events.hpp).
Result<std::int64_t> count_waiting_sync_events(LocalStore& store) {
    auto db = TRY(store.lock());
    auto stmt = TRY(
        context(db->prepare_cached("select count(*) from sync_waiting_events"), "prepare waiting sync events count"));
    // A count(*) query yields exactly one row, even for an empty table, so a single step is
    // enough.
    TRY(context(stmt.step(), "count waiting sync events"));
    return stmt.row().integer_at(0);
}

// A state not named here gets "Synced". A "pending" without local changes speaks of the server,
// instead of saying "0 local change(s) pending".
std::string default_message(std::string_view state, std::int64_t pending_count) {
    if (state == "signed_out") return "Sign in to enable Cloud Sync";
    if (state == "disabled") return "Cloud Sync is off";
    if (state == "paused") return "Cloud Sync is paused";
    if (state == "syncing") return "Cloud Sync is syncing";
    if (state == "pending") {
        if (pending_count <= 0) return std::string(kMoreOnServerMessage);
        return fmt::format("{} local change(s) pending", pending_count);
    }
    if (state == "offline")
        return "Cloud Sync cannot be reached. Local changes will sync automatically when the connection returns.";
    if (state == "error") return "Cloud Sync failed";
    return "Synced";
}

// The order decides: an account that is signed in, not enabled and paused is "disabled", and local
// changes count only once sync is enabled and not paused.
std::string_view computed_state(const SyncState& state, std::int64_t pending_count) {
    if (!state.signed_in) return "signed_out";
    if (!state.enabled) return "disabled";
    if (state.paused) return "paused";
    if (pending_count > 0 || state.more_on_server) return "pending";
    return "synced";
}

}  // namespace

SyncStatus derive_sync_status(const SyncState& state, std::int64_t pending_count, std::int64_t waiting_count) {
    SyncStatus status;
    status.enabled = state.enabled;
    status.signed_in = state.signed_in;
    status.region = state.region;
    status.user_id = state.user_id;
    status.account_email = state.account_email;
    status.vault_id = state.vault_id;
    status.device_id = state.device_id;
    status.last_sync_at = state.last_sync_at;
    status.pending_count = pending_count;
    status.last_pulled_server_seq = state.last_pulled_server_seq;
    // A stored "syncing" is left over from a run that never finished.
    if (state.state && *state.state != "syncing") {
        // The stored message is used only beside a stored state. record_sync_success leaves a
        // message row without a state, and that row must not replace the computed text.
        status.state = *state.state;
        status.message = state.message ? *state.message : default_message(status.state, pending_count);
    } else {
        status.state = computed_state(state, pending_count);
        status.message = default_message(status.state, pending_count);
        // With no local changes the default message already says this, so the note is added only
        // after a local count: "2 local change(s) pending; more changes wait on the server".
        if (status.state == "pending" && pending_count > 0 && state.more_on_server) status.message += kMoreOnServerNote;
        if (status.state == "synced" || status.state == "pending")
            status.message += refused_note(state.refused_event_count) + waiting_note(waiting_count);
    }
    return status;
}

// The first read that fails ends the call with its error; no status is built from part of the
// data.
Result<SyncStatus> get_sync_status(LocalStore& store) {
    auto state = TRY(load_sync_state(store));
    auto pending = TRY(count_pending_sync_events(store));
    auto waiting = TRY(count_waiting_sync_events(store));
    return derive_sync_status(state, pending, waiting);
}

Result<SyncStatus> syncing_sync_status(LocalStore& store) {
    auto status = TRY(get_sync_status(store));
    status.state = "syncing";
    // Rebuilt after the state is set, because the text depends on it. An earlier error text and
    // the notes on refused or waiting changes drop out, while the counts and ids stay.
    status.message = default_message(status.state, status.pending_count);
    return status;
}

}  // namespace marlinde
