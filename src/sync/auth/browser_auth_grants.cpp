/*
 * Forwards each grant to the free function of the same name, giving it the stored configuration
 * and a transport obtained for that call.
 */
#include "sync/auth/browser_auth_grants.hpp"

#include "sync/auth/supabase_auth.hpp"

namespace marlinde::sync {

Result<SyncSession> SupabaseBrowserAuthGrants::sign_in_with_password(std::string_view email,
                                                                     std::string_view password) {
    // A failure to get a transport returns here, before the grant is attempted.
    auto transport = TRY(auth_transport(http_));
    return sync::sign_in_with_password(config_, email, password, *transport);
}

Result<std::optional<SyncSession>> SupabaseBrowserAuthGrants::sign_up_with_password(std::string_view email,
                                                                                    std::string_view password) {
    auto transport = TRY(auth_transport(http_));
    return sync::sign_up_with_password(config_, email, password, *transport);
}

Result<SyncSession> SupabaseBrowserAuthGrants::exchange_pkce_code(std::string_view code,
                                                                  std::string_view code_verifier) {
    auto transport = TRY(auth_transport(http_));
    // The sync:: qualifier is needed: unqualified, the name would find this member, which hides
    // the free function.
    return sync::exchange_pkce_code(config_, code, code_verifier, *transport);
}

}  // namespace marlinde::sync
