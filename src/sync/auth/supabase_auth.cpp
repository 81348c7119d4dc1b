/*
 * Talks to Supabase Auth and turns its replies into a SyncSession. Refreshing, exchanging a code
 * and signing in with a password each build a JSON body and go through decode_supabase_session,
 * which posts it, parses the reply and builds the session. Signing up takes the same steps itself,
 * because it adds a redirect address and accepts a reply without a session. The transport is
 * passed in by the caller, except in SupabaseSessionRefresher, which makes one for each refresh.
 */
#include "sync/auth/supabase_auth.hpp"

#include <type_traits>

#include <fmt/format.h>

#include "core/assets/base64.hpp"
#include "core/json/json_text.hpp"
#include "core/json/record_description.hpp"
#include "core/unicode.hpp"
#include "net/http_status.hpp"
#include "sync/backend_http/endpoint_call.hpp"

namespace marlinde::sync {

// An unqualified call with std::type_identity<SupabaseAuthUser> finds this overload by
// argument-dependent lookup in marlinde::sync. Inside the unnamed namespace below it would not be
// found that way. The static local is built once, on first use, so the returned reference stays
// valid.
static const json::RecordSpec<SupabaseAuthUser>& json_record_spec(std::type_identity<SupabaseAuthUser>) {
    static const json::RecordSpec<SupabaseAuthUser> spec{"SupabaseAuthUser",
                                                         {
                                                             json::field("id", &SupabaseAuthUser::id),
                                                             json::field("email", &SupabaseAuthUser::email),
                                                         }};
    return spec;
}

static const json::RecordSpec<SupabaseAuthResponse>& json_record_spec(std::type_identity<SupabaseAuthResponse>) {
    using R = SupabaseAuthResponse;
    static const json::RecordSpec<R> spec{"SupabaseAuthResponse",
                                          {
                                              json::field("access_token", &R::access_token),
                                              json::field("refresh_token", &R::refresh_token),
                                              json::field("user", &R::user),
                                          }};
    return spec;
}

namespace {

// Shared by the ways a token can lack an id: no dot, claims that are not an object, a "sub" that
// is missing or no string, and a blank one.
const Error kNoUserId("Supabase Auth response did not include a user id");

// Only a 4xx is the service's refusal; a redirect or an informational status
// comes from something between (a captive portal) and decides nothing.
ErrorKind status_kind(int status) {
    // Has to come before the 4xx range, which would otherwise report 401 as Refused.
    if (status == 401) return ErrorKind::Unauthorized;
    if (status >= 400 && status <= 499) return ErrorKind::Refused;
    if (status >= 500 && status <= 599) return ErrorKind::ServerFailure;
    return ErrorKind::Unspecified;
}

// Blank text becomes nothing, so callers need to test only for presence: "  " is treated like a
// missing e-mail.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto value = trim_white_space(*text);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

// URL-safe alphabet without padding; leftover bits of the last symbol must be zero.
Result<Bytes> decode_base64_url_unpadded(std::string_view text) {
    std::string standard;
    standard.reserve(text.size() + 3);
    for (char c : text) {
        // These belong to the standard alphabet that the text is translated into. Without this
        // check they would pass through unchanged and be accepted as if they were "-", "_" or
        // padding.
        if (c == '+' || c == '/' || c == '=') return Error(fmt::format("invalid symbol {:?} in URL-safe Base64", c));
        standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
    }
    // Four symbols carry three bytes. A remainder of 2 or 3 symbols holds one or two bytes, but a
    // single one has only 6 bits and can hold none. After this check the loop adds at most two
    // "=", for example 6 symbols become 8.
    if (standard.size() % 4 == 1) return Error("invalid length of URL-safe Base64 text");
    while (standard.size() % 4 != 0) standard.push_back('=');
    return decode_base64_strict(standard);
}

Result<std::string> user_id_from_access_token(std::string_view token) {
    auto dot = token.find('.');
    if (dot == std::string_view::npos) return kNoUserId;
    // Keeps what lies between the first two dots, so "h.p.s" gives "p"; with a single dot
    // everything after it is the payload.
    std::string_view payload = token.substr(dot + 1);
    if (auto end = payload.find('.'); end != std::string_view::npos) payload = payload.substr(0, end);
    auto bytes = TRY(context(decode_base64_url_unpadded(payload), "decode Supabase Auth access token payload"));
    auto claims =
        TRY(context(json::parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
                    "decode Supabase Auth access token claims"));
    if (!claims.is_object()) return kNoUserId;
    auto sub = claims.find("sub");
    if (sub == claims.end() || !sub->is_string()) return kNoUserId;
    auto id = trim_white_space(sub->get_ref<const std::string&>());
    if (id.empty()) return kNoUserId;
    return std::string(id);
}

// Fills in the address the user typed only when the reply gave none; a blank one leaves the field
// unset.
void fall_back_to_email(SyncSession& session, std::string_view email) {
    if (!session.account_email) session.account_email = trimmed(std::string(email));
}

nlohmann::json object_of(std::initializer_list<std::pair<const char*, std::string_view>> members) {
    // Starts as an object because a default nlohmann::json is null, and an empty member list would
    // then be sent as null.
    nlohmann::json body = nlohmann::json::object();
    for (const auto& [key, value] : members) body[key] = std::string(value);
    return body;
}

}  // namespace

std::string percent_encode_query_value(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    // The bytes are taken as unsigned because a negative char shifted right would index before the
    // start of kHex. Each byte is encoded by itself: ":" (0x3A) gives "%3A", a space gives "%20"
    // and not "+", and the two bytes C3 A9 give "%C3%A9". Three characters for one byte is the
    // worst case reserved above.
    for (unsigned char c : value) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0f]);
        }
    }
    return out;
}

Result<std::string> call_supabase_auth(const SyncBackendConfig& config, std::string_view path,
                                       const nlohmann::json& body, std::optional<std::string_view> redirect_to,
                                       net::HttpTransport& transport) {
    net::HttpRequest request;
    request.method = net::HttpMethod::Post;
    request.url = join_url(config.supabase_url, "auth/v1/" + std::string(path));
    if (redirect_to) {
        // The path may bring its own query: "signup" gets "?", while one like
        // "token?grant_type=pkce" gets "&".
        request.url += request.url.find('?') == std::string::npos ? '?' : '&';
        request.url += "redirect_to=" + percent_encode_query_value(*redirect_to);
    }
    request.headers = {{"apikey", config.client_key},
                       {"Authorization", "Bearer " + config.client_key},
                       {"Content-Type", "application/json"}};
    request.body = json::to_compact_json(body);
    request.limits.max_body_bytes = net::max_auth_reply_bytes;
    auto response = transport.send(request);
    if (!response) return Error("call Supabase Auth", std::move(response).error());
    if (!net::is_success_status(response->status)) {
        // A body that could not be read counts as empty here, so the status is still reported and
        // still decides the error kind. On a success status the same failure is an error, as the
        // session would be in that body.
        std::string text = response->body ? std::move(*response->body) : std::string();
        return Error(fmt::format("Supabase Auth returned {}: {}", net::http_status_text(response->status), text),
                     status_kind(response->status));
    }
    if (!response->body) return Error("read Supabase Auth response", std::move(response->body).error());
    return std::move(*response->body);
}

Result<std::unique_ptr<net::HttpTransport>> auth_transport(const net::HttpTransportFactory& http) {
    return context(http(), "build bounded sync HTTP client");
}

Result<SyncSession> SupabaseSessionRefresher::refresh(std::string_view refresh_token) {
    // The transport lives only for this call, and a factory that fails is reported before a
    // request is made.
    auto transport = TRY(auth_transport(http_));
    return refresh_supabase_session(config_, refresh_token, *transport);
}

Result<SupabaseAuthResponse> parse_supabase_auth_response_json(std::string_view text) {
    return json::read_text<SupabaseAuthResponse>(text);
}

Result<SyncSession> session_from_auth_response(const SupabaseAuthResponse& response) {
    if (!response.access_token) return Error("Supabase Auth did not return a session; confirm email before signing in");
    SyncSession session;
    session.access_token = *response.access_token;
    session.refresh_token = response.refresh_token;
    // The user record wins over the token. The token's payload is decoded only when the record is
    // absent, so with a record its format does not matter; without one the session has no e-mail
    // yet.
    if (response.user) {
        session.user_id = response.user->id;
        session.account_email = trimmed(response.user->email);
    } else {
        session.user_id = TRY(user_id_from_access_token(*response.access_token));
    }
    session.region = "global";
    return session;
}

Result<SyncSession> decode_supabase_session(const SyncBackendConfig& config, std::string_view path,
                                            const nlohmann::json& body, net::HttpTransport& transport) {
    auto text = TRY(call_supabase_auth(config, path, body, std::nullopt, transport));
    auto response = TRY(context(parse_supabase_auth_response_json(text), "decode Supabase Auth response"));
    return session_from_auth_response(response);
}

// The returned session carries the refresh token from the reply, not the one passed in.
Result<SyncSession> refresh_supabase_session(const SyncBackendConfig& config, std::string_view refresh_token,
                                             net::HttpTransport& transport) {
    return decode_supabase_session(config, "token?grant_type=refresh_token",
                                   object_of({{"refresh_token", refresh_token}}), transport);
}

// In PKCE the verifier must be the one whose challenge began this sign-in, or the service refuses
// the code.
Result<SyncSession> exchange_pkce_code(const SyncBackendConfig& config, std::string_view auth_code,
                                       std::string_view code_verifier, net::HttpTransport& transport) {
    return decode_supabase_session(config, "token?grant_type=pkce",
                                   object_of({{"auth_code", auth_code}, {"code_verifier", code_verifier}}), transport);
}

Result<SyncSession> sign_in_with_password(const SyncBackendConfig& config, std::string_view email,
                                          std::string_view password, net::HttpTransport& transport) {
    auto session = TRY(decode_supabase_session(config, "token?grant_type=password",
                                               object_of({{"email", email}, {"password", password}}), transport));
    fall_back_to_email(session, email);
    return session;
}

Result<std::optional<SyncSession>> sign_up_with_password(const SyncBackendConfig& config, std::string_view email,
                                                         std::string_view password, net::HttpTransport& transport) {
    std::string_view base = config.api_base_url;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    const std::string redirect_to = std::string(base) + "/auth-confirmed";
    auto text = TRY(call_supabase_auth(config, "signup", object_of({{"email", email}, {"password", password}}),
                                       redirect_to, transport));
    auto response = TRY(context(parse_supabase_auth_response_json(text), "decode Supabase Auth response"));
    // A reply without a token is a success with no session, for an account whose e-mail is still
    // to be confirmed. This has to be tested before session_from_auth_response, which turns the
    // same reply into an error.
    if (!response.access_token) return std::optional<SyncSession>();
    auto session = TRY(session_from_auth_response(response));
    fall_back_to_email(session, email);
    return std::optional<SyncSession>(std::move(session));
}

}  // namespace marlinde::sync
