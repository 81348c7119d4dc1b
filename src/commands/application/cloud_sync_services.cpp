/*
 * Wires Cloud Sync to its HTTP backend and authentication clients. Nothing is created up front:
 * each lambda keeps its own copy of the transport factory and builds a client when called with a
 * configuration.
 */
#include "commands/application/cloud_sync_services.hpp"

#include "net/curl_http_transport.hpp"
#include "sync/auth/supabase_auth.hpp"
#include "sync/backend_http/sync_http_backend.hpp"

namespace marlinde::application {

CloudSyncServices cloud_sync_services(std::shared_ptr<sync::SyncTokenStore> tokens, net::HttpTransportFactory http) {
    return CloudSyncServices{
        std::move(tokens),
        [http](const sync::SyncBackendConfig& config, std::string token) -> Result<std::unique_ptr<sync::SyncBackend>> {
            auto backend = TRY(sync::create_sync_backend(config, std::move(token), http));
            // The base pointer type is spelled out because the lambda's Result holds a SyncBackend
            // pointer, not one to the concrete class.
            return std::unique_ptr<sync::SyncBackend>(std::make_unique<sync::SyncHttpBackend>(std::move(backend)));
        },
        [http](const sync::SyncBackendConfig& config) -> std::unique_ptr<sync::SyncSessionRefresher> {
            return std::make_unique<sync::SupabaseSessionRefresher>(config, http);
        },
        [http](const sync::SyncBackendConfig& config) -> std::shared_ptr<sync::BrowserAuthGrants> {
            return std::make_shared<sync::SupabaseBrowserAuthGrants>(config, http);
        },
    };
}

Result<void> require_cloud_sync_libraries() {
    // A failure here returns at once, so the secret service library is then not checked.
    TRY(net::require_http_library());
    return sync::require_secret_service_library();
}

}  // namespace marlinde::application
