#pragma once
// A signed-in Cloud Sync session, as a sign-in, sign-up or refresh returns it.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::sync {

// The refusal of a pass for a profile with no signed-in account.
inline constexpr std::string_view kSignInBeforeSyncMessage = "sign in before running Cloud Sync";

struct SyncSession {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::string user_id;
    std::optional<std::string> account_email;  // trimmed, never blank
    std::string region = "global";

    bool operator==(const SyncSession&) const = default;
};

// Renews a session from its refresh token (the authentication service in the
// programs; auth/supabase_auth.hpp).
class SyncSessionRefresher {
public:
    virtual ~SyncSessionRefresher() = default;
    virtual Result<SyncSession> refresh(std::string_view refresh_token) = 0;
};

}  // namespace marlinde::sync
