/*
 * Stores the sync session as text values in the key/value table sync_state and turns those rows
 * into a SyncState. Changes made on behalf of a running pass go through write_for_sign_in, which
 * checks the sign-in and writes in one transaction. Changes to the account itself, or made without
 * a sign-in at hand, go through write_keys_then_status, key by key. Both paths end by reading the
 * status afresh. A sign-in is the pair of user id and generation, so replacing the generation
 * shuts out passes that began earlier.
 */
#include "core/store_facade/sync/sync_state.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/change_transaction.hpp"
#include "core/ids.hpp"
#include "core/row_mapping.hpp"
#include "core/store_facade/sync/sync_status.hpp"
#include "core/timestamps.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

// Exact match: "TRUE", "1" or an empty value count as false.
bool is_true(std::string_view value) { return value == "true"; }

std::string_view flag_text(bool value) { return value ? "true" : "false"; }

// One optional sign, then decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_sequence(std::string_view text) {
    // This copy serves the check alone; the number is read from text, which still has its minus
    // sign. "+5" gives 5 and "-5" gives -5, while "", "+", "+-5" and "12a" give nothing.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);  // from_chars takes only a minus sign
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone do not ensure that the number fits: a value beyond 64 bits is reported by
    // from_chars and gives nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Deleting a key that is not there succeeds, so callers need not look first.
Result<void> delete_key(DbLock& db, std::string_view key) {
    auto stmt = TRY(db->prepare("delete from sync_state where key = ?1"));
    TRY(stmt.bind(1, key));
    return stmt.run();
}

// Runs `writes` under one hold of the lock, then reads the status afresh.
template <class Writes>
Result<SyncStatus> write_then_status(LocalStore& store, Writes writes) {
    {
        // The inner block gives the lock back before the status is read, since get_sync_status
        // receives the store and not the held lock. Another writer may get in between, so the
        // status can already show a later change.
        auto db = TRY(store.lock());
        TRY(writes(db));
    }
    return get_sync_status(store);
}

// The same for writes without a transaction, key by key; checked first, as
// every change is, that the database is still the profile's.
template <class Writes>
Result<SyncStatus> write_keys_then_status(LocalStore& store, Writes writes) {
    return write_then_status(store, [&](DbLock& db) -> Result<void> {
        TRY(require_database_in_place(db));
        return writes(db);
    });
}

// The same as one transaction that first checks that `sign_in` lasts.
template <class Writes>
Result<SyncStatus> write_for_sign_in(LocalStore& store, const SyncSignIn& sign_in, std::string_view what,
                                     Writes writes) {
    return write_then_status(store, [&](DbLock& db) {
        // The check and the writes share one transaction and one hold of the lock, so the sign-in
        // cannot be replaced between them. When the check fails, nothing has been written.
        return run_change_transaction(db, what, [&]() -> Result<void> {
            TRY(check_sync_sign_in(db, sign_in));
            return writes(db);
        });
    });
}

// Leaves enabled, paused, the vault, the device and the generation as they are, so the same writes
// serve a new sign-in and the renewal of a lasting one.
Result<void> write_account_keys(DbLock& db, const SyncAccount& account) {
    TRY(set_sync_state_value(db, "signed_in", "true"));
    TRY(set_sync_state_value(db, "region", account.region));
    TRY(set_sync_state_value(db, "user_id", account.user_id));
    if (account.account_email) {
        TRY(set_sync_state_value(db, "account_email", *account.account_email));
    } else {
        // The row is removed, or the email of an earlier account would stay beside the new user
        // id.
        TRY(context(db->run("delete from sync_state where key = 'account_email'"), "clear sync account email"));
    }
    return context(db->run("delete from sync_state where key in ('state', 'message')"), "clear sync error state");
}

// Runs both inside a transaction, from end_sync_sign_in, and without one, from clear_sync_account,
// so the order of the deletes matters. The region is not in the list and outlives the account.
// Removing the device id makes the next enable_sync_session ask for a bootstrap again.
Result<void> clear_account_keys(DbLock& db) {
    // "signed_in" first: whatever a failure leaves, no pass's sign-in lasts.
    static constexpr std::array<std::string_view, 15> kAccountKeys{"signed_in",
                                                                   "enabled",
                                                                   "paused",
                                                                   "user_id",
                                                                   "account_email",
                                                                   "vault_id",
                                                                   "device_id",
                                                                   "last_sync_at",
                                                                   kLastPulledServerSeqKey,
                                                                   "state",
                                                                   "message",
                                                                   kSignInGenerationKey,
                                                                   kBootstrapPendingKey,
                                                                   kRefusedEventCountKey,
                                                                   kMoreOnServerKey};
    for (auto key : kAccountKeys)
        TRY(context(delete_key(db, key), [&] { return "clear sync state key " + std::string(key); }));
    // The account's refusals, waiting changes and pages read go with it: a
    // new sign-in pulls its vault anew.
    for (auto table : {"sync_refused_events", "sync_waiting_events", "sync_waiting_items", "sync_read_pages"})
        TRY(context(db->run("delete from " + std::string(table)), [&] { return "clear " + std::string(table); }));
    return ok();
}

// signed_in goes first, since without a transaction a later write may fail; from that key on, the
// sign-in check refuses running passes. The user id and the vault are left in place.
Result<void> mark_reauth_keys(DbLock& db, std::string_view message) {
    TRY(set_sync_state_value(db, "signed_in", "false"));
    TRY(set_sync_state_value(db, "enabled", "false"));
    TRY(set_sync_state_value(db, "paused", "false"));
    TRY(set_sync_state_value(db, "state", "error"));
    return set_sync_state_value(db, "message", message);
}

Result<void> state_message_keys(DbLock& db, std::string_view state, std::string_view message) {
    TRY(set_sync_state_value(db, "state", state));
    return set_sync_state_value(db, "message", message);
}

}  // namespace

Result<std::optional<std::string>> read_sync_state_value(DbLock& db, std::string_view key) {
    auto stmt = TRY(db->prepare("select value from sync_state where key = ?1"));
    TRY(stmt.bind(1, key));
    // No row means the key is absent; a row holding an empty text comes back as an empty string,
    // so callers can tell the two apart.
    if (!TRY(stmt.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(stmt.row().text("value")));
}

Result<void> set_sync_state_value(DbLock& db, std::string_view key, std::string_view value) {
    auto upsert = [&]() -> Result<void> {
        // The upsert keeps one row per key and relies on key being unique in the table.
        auto stmt =
            TRY(db->prepare("insert into sync_state (key, value) values (?1, ?2) on conflict(key) do update set value "
                            "= excluded.value"));
        TRY(stmt.bind_values(key, value));
        return stmt.run();
    };
    return context(upsert(), [&] { return "set sync state " + std::string(key); });
}

// Keys that are absent keep the defaults of SyncState, unknown keys are skipped, and if a key came
// twice the later row would win.
SyncState sync_state_from_rows(const SyncStateRows& rows) {
    SyncState state;
    for (const auto& [key, value] : rows) {
        if (key == "signed_in") {
            state.signed_in = is_true(value);
        } else if (key == "enabled") {
            state.enabled = is_true(value);
        } else if (key == "paused") {
            state.paused = is_true(value);
        } else if (key == "region") {
            state.region = value;
        } else if (key == "user_id") {
            state.user_id = value;
        } else if (key == "account_email") {
            auto trimmed = trim_white_space(value);
            // An email of nothing but white space counts as no email.
            state.account_email = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
        } else if (key == "vault_id") {
            state.vault_id = value;
        } else if (key == "device_id") {
            state.device_id = value;
        } else if (key == "last_sync_at") {
            state.last_sync_at = value;
        } else if (key == kLastPulledServerSeqKey) {
            // Text that is no valid number counts as 0 and does not fail the load.
            state.last_pulled_server_seq = parse_sequence(value).value_or(0);
        } else if (key == "state") {
            state.state = value;
        } else if (key == "message") {
            state.message = value;
        } else if (key == kSignInGenerationKey) {
            state.sign_in_generation = value;
        } else if (key == kBootstrapPendingKey) {
            state.bootstrap_pending = is_true(value);
        } else if (key == kRefusedEventCountKey) {
            state.refused_event_count = parse_sequence(value).value_or(0);
        } else if (key == kMoreOnServerKey) {
            state.more_on_server = is_true(value);
        }
    }
    return state;
}

Result<SyncState> read_sync_state(DbLock& db) {
    auto stmt = TRY(context(db->prepare("select key, value from sync_state"), "prepare sync state query"));
    SyncStateRows rows;
    while (TRY(context(stmt.step(), "query sync state")))
        rows.push_back(TRY(context(map_sync_state_row(stmt.row()), "map sync state")));
    return sync_state_from_rows(rows);
}

Result<SyncState> load_sync_state(LocalStore& store) {
    auto db = TRY(store.lock());
    return read_sync_state(db);
}

// Both the flag and the user id are needed. After mark_reauth_keys the user id may still be
// stored, yet there is no sign-in any more.
std::optional<SyncSignIn> current_sync_sign_in(const SyncState& state) {
    if (!state.signed_in || !state.user_id) return std::nullopt;
    // The generation is part of the identity, so the same user signing in again is a different
    // sign-in.
    return SyncSignIn{*state.user_id, state.sign_in_generation};
}

Result<void> check_sync_sign_in(DbLock& db, const SyncSignIn& sign_in) {
    auto state = TRY(read_sync_state(db));
    // When nobody is signed in the left side is empty and differs from every sign-in, so signing
    // out and changing the account end the same way. The error kind lets a caller tell this from a
    // database failure.
    if (current_sync_sign_in(state) != sign_in)
        return Error(std::string(kSignedOutDuringRunMessage), ErrorKind::SignInChanged);
    return ok();
}

// For callers that do not hold the lock. The answer can be outdated as soon as it returns; a write
// has to check again under its own lock, as write_for_sign_in does.
Result<void> check_sync_sign_in(LocalStore& store, const SyncSignIn& sign_in) {
    auto db = TRY(store.lock());
    return check_sync_sign_in(db, sign_in);
}

Result<SyncStatus> enable_sync_session(LocalStore& store, const SyncSignIn& sign_in, std::string_view vault_id,
                                       std::string_view device_id) {
    return write_for_sign_in(store, sign_in, "enable sync session transaction", [&](DbLock& db) -> Result<void> {
        // Must be read before device_id is written below, or the device would always look
        // registered. With no stored device id the bootstrap is marked pending; enabling again
        // with one present leaves that mark as it was.
        bool registered = TRY(read_sync_state_value(db, "device_id")).has_value();
        TRY(set_sync_state_value(db, "enabled", "true"));
        TRY(set_sync_state_value(db, "paused", "false"));
        TRY(set_sync_state_value(db, "vault_id", vault_id));
        TRY(set_sync_state_value(db, "device_id", device_id));
        if (!registered) TRY(set_sync_state_value(db, kBootstrapPendingKey, "true"));
        return ok();
    });
}

// Works under the caller's lock and opens no transaction, so it can be one step of a larger one,
// as in record_sync_bootstrap.
Result<void> clear_sync_bootstrap_pending(DbLock& db) {
    return context(delete_key(db, kBootstrapPendingKey), "clear sync bootstrap pending");
}

Result<SyncStatus> record_sync_bootstrap(LocalStore& store, const SyncSignIn& sign_in) {
    return write_for_sign_in(store, sign_in, "record sync bootstrap transaction", clear_sync_bootstrap_pending);
}

Result<SyncStatus> record_sync_success(LocalStore& store, const SyncSignIn& sign_in, std::int64_t server_seq,
                                       bool more_on_server) {
    // The pull position, the time and the message change together, so a failure part way cannot
    // advance the position alone.
    return write_for_sign_in(store, sign_in, "record sync success transaction", [&](DbLock& db) -> Result<void> {
        std::string now = now_timestamp();
        TRY(set_sync_state_value(db, "last_sync_at", now));
        TRY(set_sync_state_value(db, kLastPulledServerSeqKey, std::to_string(server_seq)));
        TRY(set_sync_state_value(db, "message", "Synced"));
        // The flag is stored as present or absent: a finished pull removes the key, and the loaded
        // state then falls back to its default.
        if (more_on_server)
            TRY(set_sync_state_value(db, kMoreOnServerKey, "true"));
        else
            TRY(context(delete_key(db, kMoreOnServerKey), "clear more on server"));
        // Takes away a state such as "error" left by an earlier pass, which would otherwise
        // outlast this success.
        return context(db->run("delete from sync_state where key = 'state'"), "clear sync state override");
    });
}

Result<SyncStatus> set_sync_state_message(LocalStore& store, const SyncSignIn& sign_in, std::string_view state,
                                          std::string_view message) {
    return write_for_sign_in(store, sign_in, "set sync state message transaction",
                             [&](DbLock& db) { return state_message_keys(db, state, message); });
}

// Keeps the generation, so passes already running under this sign-in go on as long as the user id
// stays the same. set_sync_account, in contrast, starts a new generation.
Result<SyncStatus> renew_sync_account(LocalStore& store, const SyncSignIn& sign_in, const SyncAccount& account) {
    return write_for_sign_in(store, sign_in, "renew sync account transaction",
                             [&](DbLock& db) { return write_account_keys(db, account); });
}

Result<SyncStatus> end_sync_sign_in(LocalStore& store, const SyncSignIn& sign_in, std::string_view message) {
    return write_for_sign_in(store, sign_in, "end sync sign-in transaction", [&](DbLock& db) -> Result<void> {
        // The order matters: clearing also deletes signed_in, state and message, so the error has
        // to be written afterwards. In one transaction, no reader finds the account cleared but
        // the reason missing.
        TRY(clear_account_keys(db));
        return mark_reauth_keys(db, message);
    });
}

// Takes no sign-in and therefore applies to whichever account is stored now. The account data
// stays, unlike after end_sync_sign_in.
Result<SyncStatus> mark_sync_reauth_required(LocalStore& store, std::string_view message) {
    return write_keys_then_status(store, [&](DbLock& db) { return mark_reauth_keys(db, message); });
}

// Pausing and resuming both drop the stored state and message, so an error shown before the switch
// does not linger after it.
Result<SyncStatus> set_sync_paused(LocalStore& store, bool paused) {
    return write_keys_then_status(store, [&](DbLock& db) -> Result<void> {
        TRY(set_sync_state_value(db, "paused", flag_text(paused)));
        return context(db->run("delete from sync_state where key in ('state', 'message')"),
                       "clear sync transient state while changing pause state");
    });
}

// Makes a new generation even for the same user. Enabled, paused, vault and device are not reset
// here; clear_sync_account does that.
Result<SyncStatus> set_sync_account(LocalStore& store, const SyncAccount& account) {
    return write_keys_then_status(store, [&](DbLock& db) -> Result<void> {
        // First: from here on no earlier sign-in's pass writes anything.
        TRY(set_sync_state_value(db, kSignInGenerationKey, make_uuid_v4()));
        return write_account_keys(db, account);
    });
}

// Not a transaction: if a delete fails, the keys already removed stay removed, beginning with
// signed_in.
Result<SyncStatus> clear_sync_account(LocalStore& store) { return write_keys_then_status(store, clear_account_keys); }

// The overload without a sign-in writes the same two keys with no check of who is signed in, so a
// pass should use the one that takes its sign-in.
Result<SyncStatus> set_sync_state_message(LocalStore& store, std::string_view state, std::string_view message) {
    return write_keys_then_status(store, [&](DbLock& db) { return state_message_keys(db, state, message); });
}

}  // namespace marlinde
