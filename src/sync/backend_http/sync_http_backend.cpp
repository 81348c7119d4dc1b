/*
 * Turns each sync operation into a JSON request posted to a named endpoint, and the reply text
 * back into a typed result or an error. Operations with typed requests go through post and a
 * matching deserializer; the others build a JSON body, and the first failing step ends the
 * operation. Calls made one at a time share client_, while download_assets gives each worker
 * thread a client from extra_clients_, which grows on demand and is reused later. Nothing here
 * takes a lock, so calls on one backend must not overlap.
 */
#include "sync/backend_http/sync_http_backend.hpp"

#include <fmt/format.h>

#include <thread>

#include "core/json/json_text.hpp"
#include "sync/backend_http/endpoint_records.hpp"

namespace marlinde::sync {
namespace {

// Marks a failure to read a reply as "decode sync endpoint ...", which keeps it apart from a
// failure of the call itself: TRY has already returned that one before this runs.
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
    // The body is built directly as text from the asset and its bytes, so this skips
    // call_sync_endpoint, which takes a JSON value.
    auto text = TRY(post("sync-asset-put", sync_asset_put_body_text(vault_id, device_id, asset, bytes)));
    // The parsed value is dropped, but the parse still matters: a 2xx reply with an empty body
    // counts as a failed upload.
    TRY(decode_reply("sync-asset-put", json::parse_json(text)));
    return ok();
}

// Takes the client as a parameter, unlike post, which is tied to client_. That lets several
// threads run it at once, each with its own client; the base URL and token they share are only
// read.
Result<std::optional<Bytes>> SyncHttpBackend::download_on(SyncHttpClient& client, std::string_view vault_id,
                                                          std::string_view device_id, const ItemAsset& asset) {
    constexpr std::string_view kEndpoint = "sync-asset-get";
    auto text = TRY(post_sync_endpoint(client, api_base_url_, access_token_, kEndpoint,
                                       json::to_compact_json(sync_asset_get_body(vault_id, device_id, asset))));
    auto reply = TRY(decode_reply(kEndpoint, json::parse_json(text)));
    return read_sync_asset_get_reply(reply);
}

Result<std::optional<Bytes>> SyncHttpBackend::download_asset(std::string_view vault_id, std::string_view device_id,
                                                             const ItemAsset& asset) {
    return download_on(client_, vault_id, device_id, asset);
}

std::vector<Result<std::optional<Bytes>>> SyncHttpBackend::download_assets(std::string_view vault_id,
                                                                           std::string_view device_id,
                                                                           std::span<const ItemAsset> assets) {
    // With no asset there would be no results[0] to fill below, and a single asset gains nothing
    // from threads. Without a factory no further client can be built, so the base class loop does
    // the work.
    if (assets.size() < 2 || !transports_) return SyncBackend::download_assets(vault_id, device_id, assets);
    // Every slot exists before a thread starts, so each worker assigns its own element and the
    // vector never reallocates under them.
    std::vector<Result<std::optional<Bytes>>> results(assets.size(), std::optional<Bytes>());
    // A client of its own for each further file, built once for the pass.
    std::size_t clients = 1;
    // Counts the usable clients, client_ included. With four assets and no extra clients yet, it
    // builds three and ends at 4; if the second build fails, it ends at 2 and the failure costs
    // only parallelism.
    for (; clients < assets.size(); ++clients) {
        if (extra_clients_.size() >= clients) continue;
        auto client = build_sync_http_client(transports_);
        if (!client) break;
        extra_clients_.push_back(std::move(*client));
    }
    {
        // Workers hold references into results and extra_clients_, so all growth of extra_clients_
        // happens before this block. Each jthread joins in its destructor, so the closing brace
        // waits for them before results is returned.
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < clients; ++i)
            workers.emplace_back(
                [&, i] { results[i] = download_on(extra_clients_[i - 1], vault_id, device_id, assets[i]); });
        // The calling thread takes the first asset itself and is the only one to use client_.
        results[0] = download_on(client_, vault_id, device_id, assets[0]);
        // Files no further client was left for go one after another.
        for (std::size_t i = clients; i < assets.size(); ++i)
            results[i] = download_on(client_, vault_id, device_id, assets[i]);
    }
    return results;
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
    // The factory is used twice: here for the first client, and as a copy kept in the backend to
    // build further ones for parallel downloads.
    auto client = TRY(build_sync_http_client(http));
    return SyncHttpBackend(config.api_base_url, std::move(access_token), std::move(client), http);
}

}  // namespace marlinde::sync
