#include "sync/backend_http/sync_http_backend.hpp"

#include <fmt/format.h>

#include "core/json/json_text.hpp"
#include "sync/backend_http/endpoint_records.hpp"

namespace marlinde::sync {
namespace {

template <class T>
Result<T> decode_reply(std::string_view endpoint, Result<T> decoded) {
    return context(std::move(decoded), [&] { return fmt::format("decode sync endpoint {}", endpoint); });
}

}  // namespace

Result<std::string> SyncHttpBackend::post(std::string_view endpoint, std::string body) {
    return post_sync_endpoint(client_, api_base_url_, access_token_, endpoint, std::move(body));
}

Result<nlohmann::json> SyncHttpBackend::call_sync_endpoint(std::string_view endpoint, const nlohmann::json& body) {
    auto text = TRY(post(endpoint, json::to_compact_json(body)));
    return decode_reply(endpoint, json::parse_json(text));
}

Result<SyncBootstrapResponse> SyncHttpBackend::bootstrap(const SyncBootstrapRequest& request) {
    auto text = TRY(post("sync-bootstrap", serialize_sync_bootstrap_request(request)));
    return decode_reply("sync-bootstrap", deserialize_sync_bootstrap_response(text));
}

Result<std::vector<SyncPushAck>> SyncHttpBackend::push_events(const SyncPushRequest& request) {
    auto text = TRY(post("sync-push", serialize_sync_push_request(request)));
    return decode_reply("sync-push", deserialize_sync_push_response(text));
}

Result<SyncPullResponse> SyncHttpBackend::pull_events(const SyncPullRequest& request) {
    auto text = TRY(post("sync-pull", serialize_sync_pull_request(request)));
    return decode_reply("sync-pull", deserialize_sync_pull_response(text));
}

Result<void> SyncHttpBackend::upload_asset(std::string_view vault_id, std::string_view device_id,
                                           const ItemAsset& asset, ByteView bytes) {
    auto text = TRY(post("sync-asset-put", sync_asset_put_body_text(vault_id, device_id, asset, bytes)));
    TRY(decode_reply("sync-asset-put", json::parse_json(text)));
    return ok();
}

Result<std::optional<Bytes>> SyncHttpBackend::download_asset(std::string_view vault_id, std::string_view device_id,
                                                             const ItemAsset& asset) {
    auto reply = TRY(call_sync_endpoint("sync-asset-get", sync_asset_get_body(vault_id, device_id, asset)));
    return read_sync_asset_get_reply(reply);
}

Result<void> SyncHttpBackend::upload_snapshot(std::string_view vault_id, std::string_view device_id,
                                              const SyncSnapshot& snapshot) {
    TRY(call_sync_endpoint("sync-snapshot-put", sync_snapshot_put_body(vault_id, device_id, snapshot)));
    return ok();
}

Result<std::optional<SyncSnapshot>> SyncHttpBackend::download_snapshot(std::string_view vault_id,
                                                                       std::string_view device_id) {
    auto reply = TRY(call_sync_endpoint("sync-snapshot-get", sync_snapshot_get_body(vault_id, device_id)));
    return read_sync_snapshot_get_reply(reply);
}

Result<void> SyncHttpBackend::ack(std::string_view vault_id, std::string_view device_id, std::int64_t server_seq) {
    TRY(call_sync_endpoint("sync-ack", sync_ack_body(vault_id, device_id, server_seq)));
    return ok();
}

Result<SyncHttpBackend> create_sync_backend(const SyncBackendConfig& config, std::string access_token,
                                            const net::HttpTransportFactory& http) {
    auto client = TRY(build_sync_http_client(http));
    return SyncHttpBackend(config.api_base_url, std::move(access_token), std::move(client));
}

}  // namespace marlinde::sync
