#pragma once
// The authentication service's side of the backend: users with their
// passwords, access and refresh tokens, and the authorisation codes of the
// browser sign-in. Not thread-safe: the backend holds its lock around it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace marlinde::sync_backend {

struct User {
    std::string id;
    std::string email;  // as registered, compared in ASCII lower case
    std::string password_salt;
    std::string password_digest;
    bool confirmed = true;
};

// What a successful grant hands out.
struct Session {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_in = 0;  // seconds
    std::int64_t expires_at = 0;  // Unix time
    User user;
};

// Why the service refused: the HTTP status, its error code and a sentence.
struct AuthRefusal {
    int status = 400;
    std::string code;
    std::string message;
};

template <class T>
using AuthResult = std::expected<T, AuthRefusal>;

enum class TokenCheck { Valid, Unknown, Revoked, Expired };

class Accounts {
public:
    explicit Accounts(std::chrono::seconds access_token_lifetime) : access_lifetime_(access_token_lifetime) {}

    AuthResult<User> create_user(std::string_view email, std::string_view password, bool confirmed);
    AuthResult<User> confirm(std::string_view email);
    const User* find(std::string_view user_id) const;
    const User* find_by_email(std::string_view email) const;

    // The user of matching credentials, refused while the address is unconfirmed.
    AuthResult<User> authenticate(std::string_view email, std::string_view password) const;
    AuthResult<Session> sign_in(std::string_view email, std::string_view password);
    // Refresh tokens rotate: the one used is spent, and using it again is refused.
    AuthResult<Session> refresh(std::string_view refresh_token);
    // A code of the browser sign-in, bound to the user and the PKCE challenge.
    std::string issue_code(const User& user, std::string_view code_challenge);
    // Each code is spent by its first exchange, also a refused one.
    AuthResult<Session> exchange_code(std::string_view code, std::string_view code_verifier);

    // The user of a live access token.
    std::pair<TokenCheck, const User*> check_access_token(std::string_view token) const;
    void revoke_access_tokens(std::string_view user_id);
    void expire_access_tokens(std::string_view user_id);
    void revoke_refresh_tokens(std::string_view user_id);

    Session issue_session(const User& user);

private:
    struct AccessToken {
        std::string user_id;
        std::chrono::system_clock::time_point expires_at;
        bool revoked = false;
    };
    struct RefreshToken {
        std::string user_id;
        bool spent = false;
        bool revoked = false;
    };
    struct Code {
        std::string user_id;
        std::string challenge;
        std::chrono::steady_clock::time_point expires_at;
    };

    std::string access_token_for(const User& user, std::chrono::system_clock::time_point expires_at) const;

    std::chrono::seconds access_lifetime_;
    std::map<std::string, User, std::less<>> users_;                 // by id
    std::map<std::string, std::string, std::less<>> user_by_email_;  // lower-case e-mail to id
    std::map<std::string, AccessToken, std::less<>> access_tokens_;
    std::map<std::string, RefreshToken, std::less<>> refresh_tokens_;
    std::map<std::string, Code, std::less<>> codes_;
};

}  // namespace marlinde::sync_backend
