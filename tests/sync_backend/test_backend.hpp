#pragma once
// The Cloud Sync test backend, running in-process: a real HTTP server on
// 127.0.0.1 and a free port, serving the sync endpoints, the authentication
// service's routes and the browser sign-in pages from state kept in memory.
// Tests start one each; it stops when destroyed.
//
//   auto backend = TestBackend::start().value();
//   std::string user = backend->create_user("a@example.test", "secret-1").value();
//   config.api_base_url = backend->api_base_url();
//   config.supabase_url = backend->supabase_url();
//   config.client_key = backend->client_key();
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "sync_backend/backend.hpp"
#include "sync_backend/faults.hpp"
#include "sync_backend/request_log.hpp"

namespace marlinde::sync_backend {

class TestBackend {
public:
    static Result<std::unique_ptr<TestBackend>> start(BackendOptions options = {});
    ~TestBackend();
    TestBackend(const TestBackend&) = delete;
    TestBackend& operator=(const TestBackend&) = delete;

    int port() const;
    std::string base_url() const;      // "http://127.0.0.1:<port>"
    std::string api_base_url() const;  // the sync endpoints' base: base URL + "/functions/v1"
    std::string supabase_url() const;  // the authentication service's URL: the base URL
    const std::string& client_key() const;

    // Users, each with a vault of its own.
    Result<std::string> create_user(std::string_view email, std::string_view password, bool confirmed = true);
    Result<void> confirm_user(std::string_view email);
    std::optional<std::string> user_id_of(std::string_view email) const;
    // Tokens for a user as a password grant would give them, without a request.
    Result<UserTokens> sign_in(std::string_view email, std::string_view password);
    // Later requests with the user's current access tokens get 401; new ones work.
    void revoke_access_tokens(std::string_view user_id);
    void expire_access_tokens(std::string_view user_id);
    // Later refresh grants with the user's current refresh tokens get 400.
    void revoke_refresh_tokens(std::string_view user_id);
    // A code for the PKCE grant, as the browser sign-in's authorise step gives one.
    Result<std::string> authorize(std::string_view user_id, std::string_view code_challenge);

    Result<void> add_fault(Fault fault);
    void clear_faults();
    Result<void> set_page_size(std::size_t page_size);

    std::vector<RequestRecord> requests() const;
    void clear_requests();
    Result<VaultView> vault(std::string_view user_id) const;

private:
    struct Running;
    explicit TestBackend(std::unique_ptr<Running> running);
    std::unique_ptr<Running> running_;
};

}  // namespace marlinde::sync_backend
