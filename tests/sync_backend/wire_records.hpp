/*
 * Typed forms of the request bodies, each paired with an overload that describes how its members
 * appear in JSON. The structs hold what was read and check nothing themselves: whether a vault,
 * device or token exists is a question for the code that uses them. A new member must be added
 * both to the struct and to its description, or the reader will never fill it.
 */
#pragma once
// The request bodies the backend reads, with the record reading rules of the
// records themselves: unknown members skipped, a member given twice refused,
// integers strictly signed 64-bit, nothing after the document.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json/record_description.hpp"
#include "core/records/item_asset.hpp"
#include "core/records/item_asset_json.hpp"
#include "core/records/sync_json.hpp"
#include "core/records/sync_records.hpp"

namespace marlinde::sync_backend {

struct BootstrapRequest {
    std::string user_id;
    // Empty for a device that has no id yet.
    std::optional<std::string> device_id;
};

struct PushRequest {
    std::string vault_id;
    std::string device_id;
    std::vector<SyncEvent> events;
};

struct PullRequest {
    std::string vault_id;
    std::string device_id;
    // Exclusive, so 0 comes before a first event numbered 1.
    std::int64_t after_server_seq = 0;
};

struct AckRequest {
    std::string device_id;
    // The position the device reports having reached, in the numbering the vault gives its events.
    std::int64_t server_seq = 0;
    std::string vault_id;
};

struct SnapshotPutRequest {
    std::string device_id;
    SyncSnapshot snapshot;
    std::string vault_id;
};

struct SnapshotGetRequest {
    std::string device_id;
    std::string vault_id;
};

struct AssetPutRequest {
    ItemAsset asset;
    // Still encoded, so its length is not the file's size.
    std::string bytes_base64;
    std::string device_id;
    std::string vault_id;
};

struct AssetGetRequest {
    // The full record as the client knows it, not a bare id.
    ItemAsset asset;
    std::string device_id;
    std::string vault_id;
};

// Bodies of the authentication service's routes, in its snake_case names.
struct PasswordBody {
    std::string email;
    std::string password;
};

struct RefreshBody {
    std::string refresh_token;
};

struct PkceBody {
    // The one-time code from the browser sign-in, exchanged together with the verifier below.
    std::string auth_code;
    std::string code_verifier;
};

// Overloads on an empty tag, since C++ cannot overload on the return type alone. They sit in the
// namespace of the structs, where argument-dependent lookup finds them through the tag's template
// argument.
const json::RecordSpec<BootstrapRequest>& json_record_spec(std::type_identity<BootstrapRequest>);
const json::RecordSpec<PushRequest>& json_record_spec(std::type_identity<PushRequest>);
const json::RecordSpec<PullRequest>& json_record_spec(std::type_identity<PullRequest>);
const json::RecordSpec<AckRequest>& json_record_spec(std::type_identity<AckRequest>);
const json::RecordSpec<SnapshotPutRequest>& json_record_spec(std::type_identity<SnapshotPutRequest>);
const json::RecordSpec<SnapshotGetRequest>& json_record_spec(std::type_identity<SnapshotGetRequest>);
const json::RecordSpec<AssetPutRequest>& json_record_spec(std::type_identity<AssetPutRequest>);
const json::RecordSpec<AssetGetRequest>& json_record_spec(std::type_identity<AssetGetRequest>);
const json::RecordSpec<PasswordBody>& json_record_spec(std::type_identity<PasswordBody>);
const json::RecordSpec<RefreshBody>& json_record_spec(std::type_identity<RefreshBody>);
const json::RecordSpec<PkceBody>& json_record_spec(std::type_identity<PkceBody>);

}  // namespace marlinde::sync_backend
