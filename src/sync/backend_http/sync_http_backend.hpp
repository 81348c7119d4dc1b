#pragma once
// The HTTP implementation of the sync backend: eight endpoints under the API
// base URL, all through the bounded client with the user's access token. One
// backend serves one pass; a refreshed session means a new backend.
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "sync/backend_config.hpp"
#include "sync/backend_http/endpoint_call.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

class SyncHttpBackend final : public SyncBackend {
public:
    // With `transports`, several files are fetched at the same time, each
    // further one on a client of its own.
    SyncHttpBackend(std::string api_base_url, std::string access_token, SyncHttpClient client,
                    net::HttpTransportFactory transports = {})
            : api_base_url_(std::move(api_base_url)),
              access_token_(std::move(access_token)),
              client_(std::move(client)),
              transports_(std::move(transports)) {}

    Result<SyncBootstrapResponse> bootstrap(const SyncBootstrapRequest& request) override;
    Result<std::vector<SyncPushAck>> push_events(const SyncPushRequest& request) override;
    Result<SyncPullResponse> pull_events(const SyncPullRequest& request) override;
    Result<void> upload_asset(std::string_view vault_id, std::string_view device_id, const ItemAsset& asset,
                              ByteView bytes) override;
    Result<std::optional<Bytes>> download_asset(std::string_view vault_id, std::string_view device_id,
                                                const ItemAsset& asset) override;
    std::vector<Result<std::optional<Bytes>>> download_assets(std::string_view vault_id, std::string_view device_id,
                                                              std::span<const ItemAsset> assets) override;
    Result<void> upload_snapshot(std::string_view vault_id, std::string_view device_id,
                                 const SyncSnapshot& snapshot) override;
    Result<std::optional<SyncSnapshot>> download_snapshot(std::string_view vault_id,
                                                          std::string_view device_id) override;
    Result<void> ack(std::string_view vault_id, std::string_view device_id, std::int64_t server_seq) override;

    // The generic frame: the body written with every object's keys in byte
    // order, the 2xx reply parsed as one JSON value ("decode sync endpoint {}").
    Result<nlohmann::json> call_sync_endpoint(std::string_view endpoint, const nlohmann::json& body);

private:
    Result<std::string> post(std::string_view endpoint, std::string body);
    Result<std::optional<Bytes>> download_on(SyncHttpClient& client, std::string_view vault_id,
                                             std::string_view device_id, const ItemAsset& asset);

    std::string api_base_url_;
    std::string access_token_;
    SyncHttpClient client_;
    net::HttpTransportFactory transports_;
    std::vector<SyncHttpClient> extra_clients_;  // kept for their connections
};

// The backend of `config` with the access token, over a transport of `http`;
// the client's build error unchanged.
Result<SyncHttpBackend> create_sync_backend(const SyncBackendConfig& config, std::string access_token,
                                            const net::HttpTransportFactory& http);

}  // namespace marlinde::sync
