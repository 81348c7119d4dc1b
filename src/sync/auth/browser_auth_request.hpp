#pragma once
// One browser sign-in: the authorisation-code flow with a proof key (S256).
// The request holds the backend's authorisation URL, the anti-forgery state,
// the code verifier (a secret that leaves the program only in the code
// exchange) and the loopback redirect URI of the sign-in listener.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "sync/backend_config.hpp"

namespace marlinde::sync {

struct BrowserAuthRequest {
    std::string authorization_url;
    std::string state;
    std::string code_verifier;
    std::string redirect_uri;

    bool operator==(const BrowserAuthRequest&) const = default;
};

// A random version 4 UUID: 36 characters.
std::string new_browser_auth_state();
// Two random version 4 UUIDs without a separator: 72 characters.
std::string new_browser_auth_code_verifier();
// "http://127.0.0.1:{port}/auth/callback".
std::string browser_auth_redirect_uri(int port);

// Refuses an empty state, a verifier under 8 bytes (both trimmed) and a
// redirect URI outside "http://127.0.0.1:"; the texts are kept untrimmed.
Result<BrowserAuthRequest> build_browser_auth_request(const SyncBackendConfig& config, std::string_view state,
                                                      std::string_view code_verifier, std::string_view redirect_uri);
// The listener's start page: the redirect URI's origin, "/auth/start?state=" and the form-encoded state.
std::string browser_auth_start_url(const BrowserAuthRequest& request);

// SHA-256 of the verifier, URL-safe Base64 without padding: 43 characters.
std::string pkce_code_challenge(std::string_view code_verifier);

// application/x-www-form-urlencoded: "*-._" and alphanumerics stay, a space is "+".
// (The query encoding of the authorisation URL is percent_encode_query_value, sync/auth/supabase_auth.hpp.)
std::string form_urlencode_value(std::string_view text);

// Equal texts, compared in time that depends only on the lengths.
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace marlinde::sync
