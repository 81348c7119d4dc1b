/*
 * Turns the state and code a browser brought back into a stored session; a failing step returns
 * its error, and the steps after it do not run.
 */
#include "sync/auth/browser_auth_callback.hpp"

#include "core/unicode.hpp"
#include "sync/token_store/session.hpp"

namespace marlinde::sync {

Result<AuthCallbackCode> parse_auth_callback(const BrowserAuthRequest& request, std::string_view state,
                                             std::string_view code) {
    if (!constant_time_equals(state, request.state)) return Error("Cloud Sync browser auth state mismatch");
    // Trimming serves this test alone: " abc " passes and goes on with its blanks, "  " is
    // refused.
    if (trim_white_space(code).empty()) return Error("Cloud Sync browser auth callback did not include a code");
    return AuthCallbackCode{std::string(code), request.code_verifier};
}

Result<SyncStatus> complete_browser_auth_callback(LocalStore& store, BrowserAuthGrants& grants, SyncTokenStore& tokens,
                                                  const BrowserAuthRequest& request, std::string_view state,
                                                  std::string_view code) {
    auto callback = TRY(parse_auth_callback(request, state, code));
    // Reached with a matching state and a non-blank code, so a forged callback costs no exchange.
    auto session = TRY(grants.exchange_pkce_code(callback.code, callback.code_verifier));
    return apply_sync_session(store, tokens, session);
}

}  // namespace marlinde::sync
