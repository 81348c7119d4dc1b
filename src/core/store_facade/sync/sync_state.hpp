#pragma once
// Cloud Sync's local state: text values under fixed keys of `sync_state`,
// decoded into SyncState, and one writer per state change. Every writer
// releases the store lock after its writes and returns the status read afresh.
//
// Each sign-in stores a fresh sign-in generation beside the account. A pass
// carries the sign-in it began with (SyncSignIn) and every write it makes
// checks, inside its own transaction, that this sign-in is still the stored
// one: a sign-out, or a sign-in as anyone (the same user included), in this
// process or another, makes the rest of the pass write nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"

namespace marlinde {

inline constexpr std::string_view kLastPulledServerSeqKey = "last_pulled_server_seq";
inline constexpr std::string_view kSignInGenerationKey = "sign_in_generation";
// "true" from a device's registration until its first full state is in
// place: the vault's snapshot applied, or the device's own data uploaded.
inline constexpr std::string_view kBootstrapPendingKey = "bootstrap_pending";
// How many pulled events of this sign-in were refused (sync_refused_events).
inline constexpr std::string_view kRefusedEventCountKey = "refused_event_count";
// "true" after a pass that stopped at its bound of pages with more changes
// on the server; the next pass that reads up to the server's latest removes it.
inline constexpr std::string_view kMoreOnServerKey = "more_on_server";
inline constexpr std::string_view kSignedOutDuringRunMessage = "Cloud Sync was signed out during the run";

struct SyncState {
    bool signed_in = false;
    bool enabled = false;
    bool paused = false;
    std::string region = "global";
    std::optional<std::string> user_id;
    std::optional<std::string> account_email;  // trimmed; blank counts as absent
    std::optional<std::string> vault_id;
    std::optional<std::string> device_id;
    std::optional<std::string> last_sync_at;
    std::int64_t last_pulled_server_seq = 0;
    std::optional<std::string> state;
    std::optional<std::string> message;
    std::optional<std::string> sign_in_generation;
    bool bootstrap_pending = false;
    std::int64_t refused_event_count = 0;
    bool more_on_server = false;

    bool operator==(const SyncState&) const = default;
};

// One sign-in of an account, as a pass carries it.
struct SyncSignIn {
    std::string user_id;
    std::optional<std::string> generation;  // none for an account signed in before generations were stored

    bool operator==(const SyncSignIn&) const = default;
};

// The account of a signed-in session.
struct SyncAccount {
    std::string region;
    std::string user_id;
    std::optional<std::string> account_email;
};

using SyncStateRows = std::vector<std::pair<std::string, std::string>>;

// Malformed values never fail: a flag other than exactly "true" is false, an
// unparsable sequence number is 0. Unknown keys are skipped.
SyncState sync_state_from_rows(const SyncStateRows& rows);
// Reads the table on the caller's connection (inside its transaction, if any).
Result<SyncState> read_sync_state(DbLock& db);
Result<SyncState> load_sync_state(LocalStore& store);

// The signed-in account of `state`; none when signed out or without a user id.
std::optional<SyncSignIn> current_sync_sign_in(const SyncState& state);
// Fails with kSignedOutDuringRunMessage (ErrorKind::SignInChanged) unless
// `sign_in` is still the stored one: signed in, same user, same generation.
// The first reads on the caller's connection, inside its transaction; the
// second only reads, for work that wants to stop early.
Result<void> check_sync_sign_in(DbLock& db, const SyncSignIn& sign_in);
Result<void> check_sync_sign_in(LocalStore& store, const SyncSignIn& sign_in);

// One key's text, or none when the key is absent; on the caller's connection.
Result<std::optional<std::string>> read_sync_state_value(DbLock& db, std::string_view key);
// Stores one key's text on the caller's connection (inside its transaction, if any).
Result<void> set_sync_state_value(DbLock& db, std::string_view key, std::string_view value);
// Removes kBootstrapPendingKey on the caller's connection.
Result<void> clear_sync_bootstrap_pending(DbLock& db);

// The writes of a pass, each one transaction that checks `sign_in` first.
//
// Stores the vault and device ids and enables sync; a device registered by
// this call (no device id was stored) gets its bootstrap pending.
Result<SyncStatus> enable_sync_session(LocalStore& store, const SyncSignIn& sign_in, std::string_view vault_id,
                                       std::string_view device_id);
// The device's first full state is in place: its bootstrap is no longer pending.
Result<SyncStatus> record_sync_bootstrap(LocalStore& store, const SyncSignIn& sign_in);
// `more_on_server`: the pass stopped short of the server's latest changes.
Result<SyncStatus> record_sync_success(LocalStore& store, const SyncSignIn& sign_in, std::int64_t server_seq,
                                       bool more_on_server = false);
// A failed pass's state and message, kept only while its sign-in lasts.
Result<SyncStatus> set_sync_state_message(LocalStore& store, const SyncSignIn& sign_in, std::string_view state,
                                          std::string_view message);
// A renewed session of the same sign-in: the account's keys as
// set_sync_account writes them, the generation kept.
Result<SyncStatus> renew_sync_account(LocalStore& store, const SyncSignIn& sign_in, const SyncAccount& account);
// A lost session: clear_sync_account and mark_sync_reauth_required in one
// transaction, only while `sign_in` lasts.
Result<SyncStatus> end_sync_sign_in(LocalStore& store, const SyncSignIn& sign_in, std::string_view message);

Result<SyncStatus> mark_sync_reauth_required(LocalStore& store, std::string_view message);
Result<SyncStatus> set_sync_paused(LocalStore& store, bool paused);
// A sign-in: a fresh generation first, then the account's keys.
Result<SyncStatus> set_sync_account(LocalStore& store, const SyncAccount& account);
Result<SyncStatus> clear_sync_account(LocalStore& store);
Result<SyncStatus> set_sync_state_message(LocalStore& store, std::string_view state, std::string_view message);

}  // namespace marlinde
