/*
 * Sorts the text of a failed sync pass into a group by searching for known phrases, and turns that
 * group into a stored status. record_sync_outcome joins the error with its causes, classifies the
 * whole text, picks a state and message, and writes them to the store. If the sign-in has changed
 * it reads the current status instead, and if the store fails it builds a status in memory. The
 * stored message may be classified again later, which is why shortening has to mind the blocking
 * phrases.
 */
#include "sync/sync_classification.hpp"

#include <array>

#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync/sync_status.hpp"
#include "core/unicode.hpp"

namespace marlinde::sync {
namespace {

// All phrases in these tables must be lower case, because they are searched for in a lowered copy
// of the text.
constexpr std::array<std::string_view, 5> kBlockingPhrases{"reauth_required", "client upgrade required",
                                                           "token missing", "sign in", "not configured"};
constexpr std::array<std::string_view, 11> kOfflinePhrases{
    "dns error",           "failed to lookup",     "error trying to connect", "connection refused",
    "connection reset",    "network unreachable",  "connect timeout",         "connection timed out",
    "operation timed out", "deadline has elapsed", "request timed out"};
// The "returned ..." forms match the wording of the backend's status errors. A status not listed,
// such as 501, falls to Other.
constexpr std::array<std::string_view, 10> kUnavailablePhrases{"returned 429",
                                                               "429 too many requests",
                                                               "returned 500",
                                                               "returned 502",
                                                               "returned 503",
                                                               "returned 504",
                                                               "500 internal server error",
                                                               "502 bad gateway",
                                                               "503 service unavailable",
                                                               "504 gateway timeout"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
    for (auto phrase : phrases)
        if (text.find(phrase) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::string shown_sync_message(std::string_view text) {
    std::string shown = shorten_to_scalar_values(text, kMaxSyncMessageCharacters);
    if (shown.size() == text.size()) return shown;
    // Whoever reads the stored message (the automatic sync) must find in it
    // what made the whole text blocking, also past the cut.
    std::string lowered = to_lower_ascii(text);
    // Adds a phrase only if the whole text is blocking and the shortened one no longer is, so a
    // phrase still visible is not repeated.
    if (!contains_any(lowered, kBlockingPhrases) || contains_any(to_lower_ascii(shown), kBlockingPhrases)) return shown;
    // Table order decides, not position in the text: with "sign in" and "reauth_required" both
    // past the cut, the latter is appended.
    for (auto phrase : kBlockingPhrases) {
        auto at = lowered.find(phrase);
        if (at == std::string::npos) continue;
        // The offset was found in the lowered copy but cuts the original, which works because
        // lowering ASCII letters moves no bytes. The phrase keeps its original case.
        return shown + " " + std::string(text.substr(at, phrase.size()));
    }
    return shown;
}

// A text can hold phrases of several groups, so the order of these tests is the rule: "returned
// 503 Service Unavailable: connection refused" is Offline, because that table is searched first.
SyncFailureGroup classify_sync_error_text(std::string_view text) {
    std::string lowered = to_lower_ascii(text);
    if (contains_any(lowered, kBlockingPhrases)) return SyncFailureGroup::Blocking;
    if (contains_any(lowered, kOfflinePhrases)) return SyncFailureGroup::Offline;
    if (contains_any(lowered, kUnavailablePhrases)) return SyncFailureGroup::TemporarilyUnavailable;
    return SyncFailureGroup::Other;
}

bool is_blocking_sync_error_text(std::string_view text) {
    return classify_sync_error_text(text) == SyncFailureGroup::Blocking;
}

SyncStatus record_sync_outcome(LocalStore& store, const std::optional<SyncSignIn>& sign_in,
                               Result<SyncStatus> outcome) {
    if (outcome) return std::move(*outcome);
    // Causes are included because the telling phrase is often in one of them: "call sync endpoint
    // sync-pull" says nothing until "connection refused" follows.
    const std::string text = outcome.error().joined();
    // The account the pass ran for is gone: its outcome is nobody's to store.
    auto current = [&] {
        auto status = get_sync_status(store);
        return status ? std::move(*status)
                      : fallback_error_sync_status(shown_sync_message(text) + "; " + status.error().joined());
    };
    // Has to come before classification. The text of such an error need not match any phrase, and
    // it would then be stored as an ordinary error for the wrong account.
    if (outcome.error().is(ErrorKind::SignInChanged)) return current();
    // Only Offline changes the state. A temporarily unavailable server is stored as "error" too
    // and differs just in its message.
    std::string_view state = "error";
    std::string message;
    switch (classify_sync_error_text(text)) {
        case SyncFailureGroup::Offline:
            state = "offline";
            message = kOfflineSyncMessage;
            break;
        case SyncFailureGroup::TemporarilyUnavailable: message = kUnavailableSyncMessage; break;
        case SyncFailureGroup::Blocking:
        case SyncFailureGroup::Other: message = shown_sync_message(text); break;
    }
    // Given a sign-in, the store call also checks that it is still the current one; without one,
    // the message is written unconditionally.
    auto stored = sign_in ? set_sync_state_message(store, *sign_in, state, message)
                          : set_sync_state_message(store, state, message);
    if (stored) return std::move(*stored);
    // The account can change after the pass failed for another reason, so the write itself may be
    // what discovers it.
    if (stored.error().is(ErrorKind::SignInChanged)) return current();
    // The step's text is shortened, not the reason it could not be stored.
    return fallback_error_sync_status(shown_sync_message(text) + "; " + stored.error().joined());
}

SyncStatus fallback_error_sync_status(std::string message) {
    SyncStatus status;
    status.state = "error";
    status.message = std::move(message);
    return status;
}

}  // namespace marlinde::sync
