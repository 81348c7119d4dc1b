/*
 * Keeps users, tokens and one-time codes in maps in memory and decides each grant by looking them
 * up. Password, refresh and code grants all end in issue_session, which records a new token pair
 * that check_access_token and refresh later find. Used or revoked tokens are marked and kept, so
 * using them again gets its own refusal, while codes are erased. Users are never removed, which is
 * why a user id held by a token or code can be resolved without a check.
 */
#include "accounts.hpp"

#include <nlohmann/json.hpp>

#include "core/assets/sha256.hpp"
#include "core/ids.hpp"
#include "core/json/json_text.hpp"
#include "core/unicode.hpp"
#include "encoding.hpp"

namespace marlinde::sync_backend {
namespace {

// Compared with the size in bytes: five are refused, six pass.
constexpr std::size_t kMinPasswordLength = 6;
constexpr std::chrono::minutes kCodeLifetime{5};

// Shared by wrong credentials, unconfirmed addresses and unusable refresh tokens; only the
// sentence tells them apart.
AuthRefusal invalid_grant(std::string message) { return {400, "invalid_grant", std::move(message)}; }

// create_user stores this digest and authenticate recomputes it, so both must join salt and
// password in the same way.
std::string password_digest(std::string_view salt, std::string_view password) {
    std::string salted = std::string(salt) + ":" + std::string(password);
    return sha256_hex(bytes_of(salted));
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

// The checks run in the order format, password length, duplicate, so a registered address sent
// with a short password is answered with weak_password.
AuthResult<User> Accounts::create_user(std::string_view email, std::string_view password, bool confirmed) {
    std::string key = to_lower_ascii(email);
    // An empty address fails the search for @ first, so front() and back() are never called on an
    // empty string. a@b passes; @b and a@ do not.
    if (key.find('@') == std::string::npos || key.front() == '@' || key.back() == '@')
        return std::unexpected(
            AuthRefusal{400, "validation_failed", "Unable to validate email address: invalid format"});
    if (password.size() < kMinPasswordLength)
        return std::unexpected(AuthRefusal{422, "weak_password", "Password should be at least 6 characters."});
    if (user_by_email_.contains(key))
        return std::unexpected(AuthRefusal{422, "user_already_exists", "User already registered"});

    User user;
    user.id = make_id("u").substr(2);  // a plain UUID, as the service's user ids are
    user.email = std::string(email);
    user.password_salt = random_token();
    user.password_digest = password_digest(user.password_salt, password);
    user.confirmed = confirmed;
    // Both maps are filled together; confirm() relies on every e-mail entry having its user.
    user_by_email_.emplace(key, user.id);
    users_.emplace(user.id, user);
    return user;
}

AuthResult<User> Accounts::confirm(std::string_view email) {
    auto it = user_by_email_.find(to_lower_ascii(email));
    if (it == user_by_email_.end()) return std::unexpected(AuthRefusal{404, "user_not_found", "User not found"});
    User& user = users_.find(it->second)->second;
    user.confirmed = true;
    return user;
}

// The pointer stays valid when more users are added, since a map does not move its entries. An
// unknown id gives nullptr.
const User* Accounts::find(std::string_view user_id) const {
    auto it = users_.find(user_id);
    return it == users_.end() ? nullptr : &it->second;
}

const User* Accounts::find_by_email(std::string_view email) const {
    auto it = user_by_email_.find(to_lower_ascii(email));
    return it == user_by_email_.end() ? nullptr : find(it->second);
}

AuthResult<User> Accounts::authenticate(std::string_view email, std::string_view password) const {
    const User* user = find_by_email(email);
    // An unknown address and a wrong password get the same answer. The missing confirmation is
    // named only after the password has matched.
    if (!user || password_digest(user->password_salt, password) != user->password_digest)
        return std::unexpected(invalid_grant("Invalid login credentials"));
    if (!user->confirmed) return std::unexpected(invalid_grant("Email not confirmed"));
    return *user;
}

AuthResult<Session> Accounts::sign_in(std::string_view email, std::string_view password) {
    auto user = authenticate(email, password);
    if (!user) return std::unexpected(user.error());
    return issue_session(*user);
}

AuthResult<Session> Accounts::refresh(std::string_view refresh_token) {
    auto it = refresh_tokens_.find(refresh_token);
    if (it == refresh_tokens_.end())
        return std::unexpected(invalid_grant("Invalid Refresh Token: Refresh Token Not Found"));
    // Revocation is tested first, so a token both spent and revoked is reported as revoked.
    if (it->second.revoked) return std::unexpected(invalid_grant("Invalid Refresh Token: Refresh Token Revoked"));
    if (it->second.spent) return std::unexpected(invalid_grant("Invalid Refresh Token: Already Used"));
    // The entry stays in the map, so a second use is answered with Already Used and not with Not
    // Found.
    it->second.spent = true;
    return issue_session(*find(it->second.user_id));
}

std::string Accounts::issue_code(const User& user, std::string_view code_challenge) {
    std::string code = random_token();
    // The lifetime runs on the steady clock, so changing the system time neither extends nor
    // shortens it.
    codes_.emplace(code, Code{user.id, std::string(code_challenge), std::chrono::steady_clock::now() + kCodeLifetime});
    return code;
}

AuthResult<Session> Accounts::exchange_code(std::string_view code, std::string_view code_verifier) {
    auto it = codes_.find(code);
    if (it == codes_.end())
        return std::unexpected(
            AuthRefusal{404, "flow_state_not_found", "invalid flow state, no valid flow state found"});
    // Copied because erasing invalidates the iterator. The erase comes before the checks, so an
    // expired code or a wrong verifier uses the code up as well.
    Code entry = it->second;
    codes_.erase(it);
    if (std::chrono::steady_clock::now() > entry.expires_at)
        return std::unexpected(AuthRefusal{400, "flow_state_expired", "invalid flow state, flow state has expired"});
    // The verifier is hashed again and must give the challenge stored by issue_code.
    if (pkce_challenge(code_verifier) != entry.challenge)
        return std::unexpected(
            AuthRefusal{400, "bad_code_verifier", "code challenge does not match previously saved code verifier"});
    return issue_session(*find(entry.user_id));
}

// The user is set only for Valid. Revoked wins over Expired, and a token counts as expired from
// the very instant of its expiry time.
std::pair<TokenCheck, const User*> Accounts::check_access_token(std::string_view token) const {
    auto it = access_tokens_.find(token);
    if (it == access_tokens_.end()) return {TokenCheck::Unknown, nullptr};
    if (it->second.revoked) return {TokenCheck::Revoked, nullptr};
    if (std::chrono::system_clock::now() >= it->second.expires_at) return {TokenCheck::Expired, nullptr};
    return {TokenCheck::Valid, find(it->second.user_id)};
}

// Refresh tokens are left alone, so a client can still obtain a new access token, which starts out
// unrevoked.
void Accounts::revoke_access_tokens(std::string_view user_id) {
    for (auto& [token, entry] : access_tokens_)
        if (entry.user_id == user_id) entry.revoked = true;
}

void Accounts::expire_access_tokens(std::string_view user_id) {
    // One second back makes the check fail at once. At 12:00:00 a token due at 12:05 is set to
    // 11:59:59, while one that ran out at 11:50 keeps its time. The exp claim inside the token
    // text does not change.
    auto past = std::chrono::system_clock::now() - std::chrono::seconds(1);
    for (auto& [token, entry] : access_tokens_)
        if (entry.user_id == user_id && entry.expires_at > past) entry.expires_at = past;
}

void Accounts::revoke_refresh_tokens(std::string_view user_id) {
    for (auto& [token, entry] : refresh_tokens_)
        if (entry.user_id == user_id) entry.revoked = true;
}

// One expiry time feeds the claim, the session and the lookup table, so they agree to the second.
// Earlier sessions of the user stay valid.
Session Accounts::issue_session(const User& user) {
    auto expires_at = std::chrono::system_clock::now() + access_lifetime_;
    Session session;
    session.access_token = access_token_for(user, expires_at);
    session.refresh_token = random_token();
    session.expires_in = access_lifetime_.count();
    session.expires_at = unix_seconds(expires_at);
    session.user = user;
    access_tokens_.emplace(session.access_token, AccessToken{user.id, expires_at});
    refresh_tokens_.emplace(session.refresh_token, RefreshToken{user.id});
    return session;
}

// Shaped like the service's JSON Web Tokens, so a client can read the user id
// from the "sub" claim; the backend itself checks tokens by lookup, so the
// signature part is only a random text.
std::string Accounts::access_token_for(const User& user, std::chrono::system_clock::time_point expires_at) const {
    nlohmann::json claims = {
        {"aud", "authenticated"},          {"email", user.email},
        {"exp", unix_seconds(expires_at)}, {"iat", unix_seconds(std::chrono::system_clock::now())},
        {"role", "authenticated"},         {"sub", user.id},
    };
    std::string header = R"({"alg":"HS256","typ":"JWT"})";
    std::string body = json::to_compact_json(claims);
    // The random part also keeps two tokens of one user issued in the same second apart; with
    // equal texts, emplace would keep the older entry.
    return encode_base64_url(bytes_of(header)) + "." + encode_base64_url(bytes_of(body)) + "." +
           encode_base64_url(bytes_of(random_token()));
}

}  // namespace marlinde::sync_backend
