#pragma once
// The authentication service's grants that a browser sign-in uses. The
// programs use the service of the sign-in's backend configuration; tests use
// testing/fake_browser_auth_grants.hpp.
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "net/http_transport.hpp"
#include "sync/backend_config.hpp"
#include "sync/sync_session.hpp"

namespace marlinde::sync {

class BrowserAuthGrants {
public:
    virtual ~BrowserAuthGrants() = default;
    virtual Result<SyncSession> sign_in_with_password(std::string_view email, std::string_view password) = 0;
    // None when the account was created but its address must be confirmed first.
    virtual Result<std::optional<SyncSession>> sign_up_with_password(std::string_view email,
                                                                     std::string_view password) = 0;
    virtual Result<SyncSession> exchange_pkce_code(std::string_view code, std::string_view code_verifier) = 0;
};

// The grants of the authentication service of one backend configuration, a
// transport of `http` for each grant.
class SupabaseBrowserAuthGrants final : public BrowserAuthGrants {
public:
    SupabaseBrowserAuthGrants(SyncBackendConfig config, net::HttpTransportFactory http)
            : config_(std::move(config)), http_(std::move(http)) {}
    Result<SyncSession> sign_in_with_password(std::string_view email, std::string_view password) override;
    Result<std::optional<SyncSession>> sign_up_with_password(std::string_view email,
                                                             std::string_view password) override;
    Result<SyncSession> exchange_pkce_code(std::string_view code, std::string_view code_verifier) override;

private:
    SyncBackendConfig config_;
    net::HttpTransportFactory http_;
};

}  // namespace marlinde::sync
