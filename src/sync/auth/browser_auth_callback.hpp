#pragma once
// Completing a browser sign-in from the state and code that came back: the
// state must be the pending one, the code is exchanged with the sign-in's
// verifier, and the new session is stored. Nothing reaches the
// authentication service before the state has been checked.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "sync/auth/browser_auth_grants.hpp"
#include "sync/auth/browser_auth_request.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::sync {

struct AuthCallbackCode {
    std::string code;           // as returned, untrimmed
    std::string code_verifier;  // the request's
};

// "Cloud Sync browser auth state mismatch" unless the state is the request's
// byte for byte; "Cloud Sync browser auth callback did not include a code"
// for a blank code.
Result<AuthCallbackCode> parse_auth_callback(const BrowserAuthRequest& request, std::string_view state,
                                             std::string_view code);

// Checks, exchanges and stores the session; returns the status after the
// account was stored. Leaves the pending sign-in to the caller.
Result<SyncStatus> complete_browser_auth_callback(LocalStore& store, BrowserAuthGrants& grants, SyncTokenStore& tokens,
                                                  const BrowserAuthRequest& request, std::string_view state,
                                                  std::string_view code);
}  // namespace marlinde::sync
