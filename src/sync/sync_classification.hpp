#pragma once
// Turning a failed sync step into a status the user can read and the
// automatic sync can act on: blocking (only the user can clear it), offline,
// temporarily unavailable, or anything else, by plain phrase matching over
// the step's error text with all its causes.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"

namespace marlinde::sync {

inline constexpr std::string_view kOfflineSyncMessage =
    "Cloud Sync cannot be reached. Local changes will sync automatically when the connection returns.";
inline constexpr std::string_view kUnavailableSyncMessage =
    "Cloud Sync is temporarily unavailable. Automatic sync will retry.";

// A failure's text as it is stored, shown and logged: its first 2,000
// characters, then "\u2026". An error reply's body (up to 64 KiB) would
// otherwise fill the status and the log with text nobody reads. A text that
// is blocking keeps its blocking phrase: one found only past the cut follows
// the shortened text.
inline constexpr std::size_t kMaxSyncMessageCharacters = 2000;
std::string shown_sync_message(std::string_view text);

enum class SyncFailureGroup { Blocking, Offline, TemporarilyUnavailable, Other };

// The first group (in the order above) with a phrase found anywhere in the
// text, ASCII letters compared without case.
SyncFailureGroup classify_sync_error_text(std::string_view text);
// True when a failure is one only the user can clear (the automatic sync stops retrying).
bool is_blocking_sync_error_text(std::string_view text);

// The outcome of a pass as the status to announce: a success as it is; a
// failure (its text with every cause) stored as its group's state and message
// and the resulting status. The group is found in the whole text; only the
// message is shortened. Never fails: when even storing fails, the fallback
// status carries both texts.
//
// A pass begun for `sign_in` whose account signed out or in anew meanwhile
// stores nothing: the status is the store's as it is now.
SyncStatus record_sync_outcome(LocalStore& store, const std::optional<SyncSignIn>& sign_in, Result<SyncStatus> outcome);

// Not enabled, signed out, no ids, counts 0, state "error", the given message.
SyncStatus fallback_error_sync_status(std::string message);

}  // namespace marlinde::sync
