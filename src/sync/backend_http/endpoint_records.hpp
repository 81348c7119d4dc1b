#pragma once
// The bodies of the eight sync endpoints and the strict readers of their
// replies, apart from any transport. Typed bodies are written in their
// record's member order; generic bodies with every object's keys in byte order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/assets/bytes.hpp"
#include "core/error.hpp"
#include "core/json/record_description.hpp"
#include "core/records/item_asset.hpp"
#include "core/records/sync_records.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

// "sync-bootstrap", "sync-push", "sync-pull": typed bodies and replies. A reply
// is one JSON document (an object, or an array of the member values in
// order); unknown keys are skipped, a repeated key or anything after the
// document fails, integers must be whole numbers in the signed 64-bit range.
// Each pulled event is read on its own: one that is not a SyncEvent is kept
// as unreadable (with what could be read of it) and fails nothing else; the
// "deviceId" a server may add to an event names the device that wrote it.
const json::RecordSpec<SyncBootstrapRequest>& json_record_spec(std::type_identity<SyncBootstrapRequest>);
const json::RecordSpec<SyncPushRequest>& json_record_spec(std::type_identity<SyncPushRequest>);
const json::RecordSpec<SyncPullRequest>& json_record_spec(std::type_identity<SyncPullRequest>);

std::string serialize_sync_bootstrap_request(const SyncBootstrapRequest& request);
Result<SyncBootstrapResponse> deserialize_sync_bootstrap_response(std::string_view body);
std::string serialize_sync_push_request(const SyncPushRequest& request);
Result<std::vector<SyncPushAck>> deserialize_sync_push_response(std::string_view body);
std::string serialize_sync_pull_request(const SyncPullRequest& request);
Result<SyncPullResponse> deserialize_sync_pull_response(std::string_view body);

// Generic bodies.
nlohmann::json sync_ack_body(std::string_view vault_id, std::string_view device_id, std::int64_t server_seq);
nlohmann::json sync_snapshot_put_body(std::string_view vault_id, std::string_view device_id,
                                      const SyncSnapshot& snapshot);
nlohmann::json sync_snapshot_get_body(std::string_view vault_id, std::string_view device_id);
nlohmann::json sync_asset_get_body(std::string_view vault_id, std::string_view device_id, const ItemAsset& asset);
// The "sync-asset-put" body as text, the same bytes as the generic object
// {asset, bytesBase64, deviceId, vaultId} would give, written without
// holding the file's Base64 text twice.
std::string sync_asset_put_body_text(std::string_view vault_id, std::string_view device_id, const ItemAsset& asset,
                                     ByteView bytes);

// Replies read as generic values: no snapshot without a "snapshot" member
// (a present but unreadable one, null included, fails "decode snapshot"); no
// bytes without a string "bytesBase64" (non-canonical Base64 fails
// "decode sync asset response").
Result<std::optional<SyncSnapshot>> read_sync_snapshot_get_reply(const nlohmann::json& reply);
Result<std::optional<Bytes>> read_sync_asset_get_reply(const nlohmann::json& reply);

}  // namespace marlinde::sync
