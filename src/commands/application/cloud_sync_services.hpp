#pragma once
// What Cloud Sync reaches outside the process: the token store, the backend
// over HTTP and the authentication service's clients. Each program builds
// them once at start-up and hands them to every step that needs them; tests
// put fakes here.
#include <functional>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "net/http_transport.hpp"
#include "sync/auth/browser_auth_grants.hpp"
#include "sync/backend_config.hpp"
#include "sync/sync_backend.hpp"
#include "sync/sync_session.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::application {

struct CloudSyncServices {
    std::shared_ptr<sync::SyncTokenStore> tokens;
    std::function<Result<std::unique_ptr<sync::SyncBackend>>(const sync::SyncBackendConfig&, std::string token)>
        make_backend;
    std::function<std::unique_ptr<sync::SyncSessionRefresher>(const sync::SyncBackendConfig&)> make_refresher;
    std::function<std::shared_ptr<sync::BrowserAuthGrants>(const sync::SyncBackendConfig&)> make_grants;
};

// The backend's endpoints and the authentication service of a configuration,
// each over transports of `http`, with the tokens in `tokens` (the programs:
// sync::SecretServiceTokenStore and net::make_curl_http_transport).
CloudSyncServices cloud_sync_services(std::shared_ptr<sync::SyncTokenStore> tokens, net::HttpTransportFactory http);

// Whether the libraries of the programs' services (libcurl, libsecret) can be
// called; a sign-in or a pass asks first, so that one that cannot be loaded
// is answered as it is, naming the library, before any work begins.
Result<void> require_cloud_sync_libraries();

}  // namespace marlinde::application
