#pragma once
// The sync server as one pass sees it: eight operations, in this order. The
// HTTP implementation is backend_http/sync_http_backend.hpp; tests
// use testing/fake_sync_backend.hpp.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets/bytes.hpp"
#include "core/error.hpp"
#include "core/json/json_value_text.hpp"
#include "core/records/item_asset.hpp"
#include "core/records/sync_records.hpp"

namespace marlinde::sync {

struct SyncBootstrapRequest {
    std::string user_id;
    std::optional<std::string> device_id;  // none on a device's first pass

    bool operator==(const SyncBootstrapRequest&) const = default;
};

struct SyncBootstrapResponse {
    std::string vault_id;
    std::string device_id;
    // As it came: only a joining device reads it (read_pulled_snapshot).
    std::optional<json::RawJsonText> latest_snapshot;
    std::int64_t latest_server_seq = 0;

    bool operator==(const SyncBootstrapResponse&) const = default;
};

struct SyncPushRequest {
    std::string vault_id;
    std::string device_id;
    std::vector<SyncEvent> events;
};

struct SyncPullRequest {
    std::string vault_id;
    std::string device_id;
    std::int64_t after_server_seq = 0;

    bool operator==(const SyncPullRequest&) const = default;
};

struct SyncPullResponse {
    std::vector<PulledSyncEvent> events;  // each read on its own
    std::int64_t latest_server_seq = 0;

    bool operator==(const SyncPullResponse&) const = default;
};

class SyncBackend {
public:
    virtual ~SyncBackend() = default;

    virtual Result<SyncBootstrapResponse> bootstrap(const SyncBootstrapRequest& request) = 0;
    virtual Result<std::vector<SyncPushAck>> push_events(const SyncPushRequest& request) = 0;
    virtual Result<SyncPullResponse> pull_events(const SyncPullRequest& request) = 0;
    virtual Result<void> upload_asset(std::string_view vault_id, std::string_view device_id, const ItemAsset& asset,
                                      ByteView bytes) = 0;
    // None when the backend holds no file for the asset.
    virtual Result<std::optional<Bytes>> download_asset(std::string_view vault_id, std::string_view device_id,
                                                        const ItemAsset& asset) = 0;
    // Several files, a few at a time where the backend can; one result per
    // asset, in order. One at a time unless a backend does better.
    virtual std::vector<Result<std::optional<Bytes>>> download_assets(std::string_view vault_id,
                                                                      std::string_view device_id,
                                                                      std::span<const ItemAsset> assets) {
        std::vector<Result<std::optional<Bytes>>> results;
        results.reserve(assets.size());
        for (const ItemAsset& asset : assets) results.push_back(download_asset(vault_id, device_id, asset));
        return results;
    }
    virtual Result<void> upload_snapshot(std::string_view vault_id, std::string_view device_id,
                                         const SyncSnapshot& snapshot) = 0;
    virtual Result<std::optional<SyncSnapshot>> download_snapshot(std::string_view vault_id,
                                                                  std::string_view device_id) = 0;
    virtual Result<void> ack(std::string_view vault_id, std::string_view device_id, std::int64_t server_seq) = 0;
};

}  // namespace marlinde::sync
