#pragma once
// The browser sign-in in progress: at most one, shared by the desktop's
// sign-in commands and the sign-in listener threads. Its mutex is held only to
// read, copy, replace or clear the record, never across I/O.
#include <memory>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/guarded.hpp"
#include "sync/auth/browser_auth_request.hpp"

namespace marlinde::sync {

inline constexpr std::string_view kAuthStateUnavailableMessage = "Cloud Sync auth state is unavailable";
inline constexpr std::string_view kBrowserAuthNotStartedMessage = "Cloud Sync browser sign-in was not started";

// The four texts of the sign-in's request; the backend configuration is not
// part of it (the listener is given its own copy, the complete command
// resolves it afresh).
using PendingBrowserAuth = BrowserAuthRequest;

using PendingBrowserAuthCell = Guarded<std::optional<PendingBrowserAuth>>;
using SharedPendingBrowserAuth = std::shared_ptr<PendingBrowserAuthCell>;

SharedPendingBrowserAuth make_pending_browser_auth_cell();

// Replaces whatever sign-in was pending; "Cloud Sync auth state is unavailable" when poisoned.
Result<void> store_pending_browser_auth(PendingBrowserAuthCell& cell, PendingBrowserAuth pending);
// A copy of the pending request, or "Cloud Sync auth state is unavailable" /
// "Cloud Sync browser sign-in was not started".
Result<PendingBrowserAuth> copy_pending_browser_auth(PendingBrowserAuthCell& cell);
// Empties the cell; a poisoned cell is left as it is.
void clear_pending_browser_auth(PendingBrowserAuthCell& cell);
// Empties the cell only while it still holds the sign-in of this state, so
// that the end of an older sign-in never wipes a newer one.
void clear_pending_browser_auth_if(PendingBrowserAuthCell& cell, std::string_view state);

}  // namespace marlinde::sync
