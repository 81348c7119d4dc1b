#pragma once
// The client of the backend's authentication service: three token grants and
// sign-up, each one POST to "{supabase url}/auth/v1/{path}" with the client
// key, and the turning of a reply into a SyncSession. Keeps nothing; storing a
// session is the token store's business. Tokens, codes, verifiers and
// passwords are never logged.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "net/http_transport.hpp"
#include "sync/backend_config.hpp"
#include "sync/sync_session.hpp"

namespace marlinde::sync {

struct SupabaseAuthUser {
    std::string id;
    std::optional<std::string> email;
};

struct SupabaseAuthResponse {
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    std::optional<SupabaseAuthUser> user;
};

// Every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%XX" (uppercase hex).
std::string percent_encode_query_value(std::string_view value);

// The calls below go through the transport they are given. A status outside
// 200-299 fails with "Supabase Auth returned {}: {}" and a kind: Unauthorized
// (401), Refused (any other 4xx), ServerFailure (5xx) or none (1xx, 3xx).
// Reply bodies are capped at 1 MiB, an error reply's at its first 64 KiB.
Result<std::string> call_supabase_auth(const SyncBackendConfig& config, std::string_view path,
                                       const nlohmann::json& body, std::optional<std::string_view> redirect_to,
                                       net::HttpTransport& transport);
Result<SyncSession> decode_supabase_session(const SyncBackendConfig& config, std::string_view path,
                                            const nlohmann::json& body, net::HttpTransport& transport);
Result<SyncSession> refresh_supabase_session(const SyncBackendConfig& config, std::string_view refresh_token,
                                             net::HttpTransport& transport);
Result<SyncSession> exchange_pkce_code(const SyncBackendConfig& config, std::string_view auth_code,
                                       std::string_view code_verifier, net::HttpTransport& transport);
Result<SyncSession> sign_in_with_password(const SyncBackendConfig& config, std::string_view email,
                                          std::string_view password, net::HttpTransport& transport);
// None when the account was created without a session (the address must be confirmed first).
Result<std::optional<SyncSession>> sign_up_with_password(const SyncBackendConfig& config, std::string_view email,
                                                         std::string_view password, net::HttpTransport& transport);

Result<SupabaseAuthResponse> parse_supabase_auth_response_json(std::string_view text);
// The user id from `user`, else from the access token's "sub" claim (the
// token's signature is not checked: the service that issued it is trusted).
Result<SyncSession> session_from_auth_response(const SupabaseAuthResponse& response);

// A transport of `http` for one call to the authentication service; "build
// bounded sync HTTP client" with the client library's error as cause.
Result<std::unique_ptr<net::HttpTransport>> auth_transport(const net::HttpTransportFactory& http);

// Renews sessions through the authentication service of `config`, a
// transport of `http` for each renewal.
class SupabaseSessionRefresher final : public SyncSessionRefresher {
public:
    SupabaseSessionRefresher(SyncBackendConfig config, net::HttpTransportFactory http)
            : config_(std::move(config)), http_(std::move(http)) {}
    Result<SyncSession> refresh(std::string_view refresh_token) override;

private:
    SyncBackendConfig config_;
    net::HttpTransportFactory http_;
};

}  // namespace marlinde::sync
