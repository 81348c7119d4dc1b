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
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "sync_backend/backend.hpp"

namespace marlinde::sync_backend {

// The controls (users, tokens, faults, page size, request log, vault state)
// are those of Backend.
class TestBackend : public Backend {
public:
    static Result<std::unique_ptr<TestBackend>> start(BackendOptions options = {});
    ~TestBackend();
    TestBackend(const TestBackend&) = delete;
    TestBackend& operator=(const TestBackend&) = delete;

    int port() const;

private:
    struct Server;
    explicit TestBackend(BackendOptions options);
    std::unique_ptr<Server> server_;
};

// A started backend with one account, as the suites of the programs' Cloud
// Sync begin.
struct BackendWithUser {
    std::unique_ptr<TestBackend> backend;
    std::string user_id;
};
Result<BackendWithUser> start_backend_with_user(std::string_view email, std::string_view password);

}  // namespace marlinde::sync_backend
