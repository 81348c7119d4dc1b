/*
 * Binds JSON member names to struct members, one description per request body, so that a generic
 * reader can fill the structs without parsing code for each. The empty type_identity argument
 * carries no data and just selects the overload for a type. Sync requests use camelCase names and
 * the authentication bodies snake_case. The strings are the wire contract: renaming a C++ member
 * is free, while changing a string breaks the clients that send it.
 */
#include "wire_records.hpp"

namespace marlinde::sync_backend {

using json::field;

// deviceId maps to an optional, the same form Vault::register_device takes, so a device without an
// id can ask for one.
const json::RecordSpec<BootstrapRequest>& json_record_spec(std::type_identity<BootstrapRequest>) {
    using R = BootstrapRequest;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. C++ makes this initialisation safe when several threads arrive at once, and the other
    // descriptions rely on the same.
    static const json::RecordSpec<R> spec{"SyncBootstrapRequest",
                                          {
                                              field("userId", &R::user_id),
                                              field("deviceId", &R::device_id),
                                          }};
    return spec;
}

// The events are nested records, described with the core record types. A change to an event's
// shape is therefore made there and not here.
const json::RecordSpec<PushRequest>& json_record_spec(std::type_identity<PushRequest>) {
    using R = PushRequest;
    static const json::RecordSpec<R> spec{"SyncPushRequest",
                                          {
                                              field("vaultId", &R::vault_id),
                                              field("deviceId", &R::device_id),
                                              field("events", &R::events),
                                          }};
    return spec;
}

// afterServerSeq is the last sequence the device already has, not the first it wants: 3 asks for
// events from 4 on, matching Vault::page_after.
const json::RecordSpec<PullRequest>& json_record_spec(std::type_identity<PullRequest>) {
    using R = PullRequest;
    static const json::RecordSpec<R> spec{"SyncPullRequest",
                                          {
                                              field("vaultId", &R::vault_id),
                                              field("deviceId", &R::device_id),
                                              field("afterServerSeq", &R::after_server_seq),
                                          }};
    return spec;
}

// serverSeq is a single position and not a list of events, which is also how Vault::acknowledge
// stores it, as one number per device.
const json::RecordSpec<AckRequest>& json_record_spec(std::type_identity<AckRequest>) {
    using R = AckRequest;
    static const json::RecordSpec<R> spec{"SyncAckRequest",
                                          {
                                              field("deviceId", &R::device_id),
                                              field("serverSeq", &R::server_seq),
                                              field("vaultId", &R::vault_id),
                                          }};
    return spec;
}

// The snapshot is read into a typed SyncSnapshot together with the request. A test that needs a
// malformed one stored uses Vault::put_raw_snapshot instead.
const json::RecordSpec<SnapshotPutRequest>& json_record_spec(std::type_identity<SnapshotPutRequest>) {
    using R = SnapshotPutRequest;
    static const json::RecordSpec<R> spec{"SyncSnapshotPutRequest",
                                          {
                                              field("deviceId", &R::device_id),
                                              field("snapshot", &R::snapshot),
                                              field("vaultId", &R::vault_id),
                                          }};
    return spec;
}

// No snapshot id is needed, because a vault holds at most one snapshot.
const json::RecordSpec<SnapshotGetRequest>& json_record_spec(std::type_identity<SnapshotGetRequest>) {
    using R = SnapshotGetRequest;
    static const json::RecordSpec<R> spec{"SyncSnapshotGetRequest",
                                          {
                                              field("deviceId", &R::device_id),
                                              field("vaultId", &R::vault_id),
                                          }};
    return spec;
}

// The file travels inside the JSON as text, and this description leaves it encoded. Base64 turns 3
// bytes into 4 characters, so a file of 6 bytes arrives as 8, while the asset's size_bytes counts
// the 6.
const json::RecordSpec<AssetPutRequest>& json_record_spec(std::type_identity<AssetPutRequest>) {
    using R = AssetPutRequest;
    static const json::RecordSpec<R> spec{"SyncAssetPutRequest",
                                          {
                                              field("asset", &R::asset),
                                              field("bytesBase64", &R::bytes_base64),
                                              field("deviceId", &R::device_id),
                                              field("vaultId", &R::vault_id),
                                          }};
    return spec;
}

// The request carries the whole asset record, not just its id, although Vault::asset looks files
// up by id alone.
const json::RecordSpec<AssetGetRequest>& json_record_spec(std::type_identity<AssetGetRequest>) {
    using R = AssetGetRequest;
    static const json::RecordSpec<R> spec{"SyncAssetGetRequest",
                                          {
                                              field("asset", &R::asset),
                                              field("deviceId", &R::device_id),
                                              field("vaultId", &R::vault_id),
                                          }};
    return spec;
}

// Here the JSON names and the C++ names happen to coincide, but they are still separate: the
// strings belong to the authentication protocol.
const json::RecordSpec<PasswordBody>& json_record_spec(std::type_identity<PasswordBody>) {
    using R = PasswordBody;
    static const json::RecordSpec<R> spec{"PasswordBody",
                                          {
                                              field("email", &R::email),
                                              field("password", &R::password),
                                          }};
    return spec;
}

// The name must stay refresh_token. A camelCase refreshToken would count as an unknown member and
// be skipped.
const json::RecordSpec<RefreshBody>& json_record_spec(std::type_identity<RefreshBody>) {
    using R = RefreshBody;
    static const json::RecordSpec<R> spec{"RefreshBody", {field("refresh_token", &R::refresh_token)}};
    return spec;
}

// In PKCE the client proves that it began the sign-in by sending the verifier, from which the
// challenge it gave at the start can be computed again. Both values are needed for one exchange.
const json::RecordSpec<PkceBody>& json_record_spec(std::type_identity<PkceBody>) {
    using R = PkceBody;
    static const json::RecordSpec<R> spec{"PkceBody",
                                          {
                                              field("auth_code", &R::auth_code),
                                              field("code_verifier", &R::code_verifier),
                                          }};
    return spec;
}

}  // namespace marlinde::sync_backend
