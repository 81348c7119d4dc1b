#pragma once
// Test support: authentication grants that answer from a script and record
// every call (thread-safe: the sign-in listener calls them on its thread).
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sync/auth/browser_auth_grants.hpp"

namespace marlinde::sync::testing {

class FakeBrowserAuthGrants final : public BrowserAuthGrants {
public:
    struct Call {
        std::string grant;   // "password", "signup" or "pkce"
        std::string first;   // e-mail or code
        std::string second;  // password or verifier

        bool operator==(const Call&) const = default;
    };

    Result<SyncSession> sign_in_with_password(std::string_view email, std::string_view password) override {
        record("password", email, password);
        return session;
    }
    Result<std::optional<SyncSession>> sign_up_with_password(std::string_view email,
                                                             std::string_view password) override {
        record("signup", email, password);
        if (!session) return session.error();
        if (sign_up_awaits_confirmation) return std::optional<SyncSession>();
        return std::optional<SyncSession>(*session);
    }
    Result<SyncSession> exchange_pkce_code(std::string_view code, std::string_view code_verifier) override {
        record("pkce", code, code_verifier);
        return session;
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // What every grant answers.
    Result<SyncSession> session = SyncSession{"access-1", "refresh-1", "user_1", "me@example.com", "global"};
    bool sign_up_awaits_confirmation = false;

private:
    void record(std::string grant, std::string_view first, std::string_view second) {
        std::lock_guard lock(mutex_);
        calls_.push_back({std::move(grant), std::string(first), std::string(second)});
    }
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

}  // namespace marlinde::sync::testing
