#pragma once
// Cloud Sync's local state: text values under fixed keys of `sync_state`,
// decoded into SyncState, and one writer per state change. Every writer
// releases the store lock after its writes and returns the status read afresh.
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

    bool operator==(const SyncState&) const = default;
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

// One key's text, or none when the key is absent; on the caller's connection.
Result<std::optional<std::string>> read_sync_state_value(DbLock& db, std::string_view key);
// Stores one key's text on the caller's connection (inside its transaction, if any).
Result<void> set_sync_state_value(DbLock& db, std::string_view key, std::string_view value);

Result<SyncStatus> enable_sync_session(LocalStore& store, std::string_view vault_id, std::string_view device_id);
Result<SyncStatus> mark_sync_reauth_required(LocalStore& store, std::string_view message);
Result<SyncStatus> set_sync_paused(LocalStore& store, bool paused);
Result<SyncStatus> set_sync_account(LocalStore& store, const SyncAccount& account);
Result<SyncStatus> clear_sync_account(LocalStore& store);
Result<SyncStatus> set_sync_state_message(LocalStore& store, std::string_view state, std::string_view message);
Result<SyncStatus> record_sync_success(LocalStore& store, std::int64_t server_seq);

}  // namespace marlinde
