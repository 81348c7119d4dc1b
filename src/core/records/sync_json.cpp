/*
 * Reads and writes the sync records through the json templates, while the specs at the end fix
 * member names, order and defaults. The type asked for decides what is accepted: a vector needs an
 * array, and an optional also takes null. Overloads with a JsonReader go on from its position and
 * so can read one member inside a larger document; those with a string_view start from a text of
 * their own.
 */
#include "core/records/sync_json.hpp"

namespace marlinde {

void serialize_sync_event(const SyncEvent& event, std::string& out) { json::write(event, out); }

nlohmann::json sync_snapshot_to_json_value(const SyncSnapshot& snapshot) { return json::to_value(snapshot); }

void serialize_sync_status(const SyncStatus& status, std::string& out) { json::write(status, out); }

std::string sync_status_json(const SyncStatus& status) { return json::write_text(status); }

// Asks for a plain SyncStatus, not an optional one, so the text null is an error here.
Result<SyncStatus> deserialize_sync_status(std::string_view text) { return json::read_text<SyncStatus>(text); }

Result<std::vector<SyncEvent>> deserialize_sync_event(json::JsonReader& reader) {
    return json::read<std::vector<SyncEvent>>(reader);
}

Result<std::vector<SyncEvent>> deserialize_sync_event(std::string_view text) {
    return json::read_text<std::vector<SyncEvent>>(text);
}

Result<std::vector<SyncPushAck>> deserialize_sync_push_ack(json::JsonReader& reader) {
    return json::read<std::vector<SyncPushAck>>(reader);
}

Result<std::vector<SyncPushAck>> deserialize_sync_push_ack(std::string_view text) {
    return json::read_text<std::vector<SyncPushAck>>(text);
}

// The result has two layers. An error means that reading failed, while success holding nullopt
// means that null stood in place of the snapshot, so callers must test both before using it.
Result<std::optional<SyncSnapshot>> deserialize_sync_snapshot(json::JsonReader& reader) {
    return json::read<std::optional<SyncSnapshot>>(reader);
}

Result<std::optional<SyncSnapshot>> deserialize_sync_snapshot(std::string_view text) {
    return json::read_text<std::optional<SyncSnapshot>>(text);
}

Result<std::optional<SyncSnapshot>> deserialize_sync_snapshot_value(const nlohmann::json& value) {
    return json::read_value<std::optional<SyncSnapshot>>(value);
}

// No field has a default. serverSeq may still be missing from an object because its member is
// optional, but the array form needs all eight values. A missing payload fails too, although null
// is a valid payload.
const json::RecordSpec<SyncEvent>& json_record_spec(std::type_identity<SyncEvent>) {
    using E = SyncEvent;
    static const json::RecordSpec<E> spec{"SyncEvent",
                                          {
                                              json::field("clientOpId", &E::client_op_id),
                                              json::field("entityType", &E::entity_type),
                                              json::field("entityId", &E::entity_id),
                                              json::field("opType", &E::op_type),
                                              json::field("payloadVersion", &E::payload_version),
                                              json::field("payload", &E::payload),
                                              json::field("clientCreatedAt", &E::client_created_at),
                                              json::field("serverSeq", &E::server_seq),
                                          }};
    return spec;
}

// serverSeq is a plain integer here, so null or a missing member fails, where an event accepts
// both.
const json::RecordSpec<SyncPushAck>& json_record_spec(std::type_identity<SyncPushAck>) {
    static const json::RecordSpec<SyncPushAck> spec{"SyncPushAck",
                                                    {
                                                        json::field("clientOpId", &SyncPushAck::client_op_id),
                                                        json::field("serverSeq", &SyncPushAck::server_seq),
                                                    }};
    return spec;
}

const json::RecordSpec<SyncSnapshot>& json_record_spec(std::type_identity<SyncSnapshot>) {
    // The fields come from the header's template, so a change there reaches every record type that
    // uses it. Only spaceTypes has a default: without it the list is empty, while missing spaces
    // or items fail.
    static const json::RecordSpec<SyncSnapshot> spec = sync_snapshot_members<SyncSnapshot>();
    return spec;
}

// With no defaults, only members of optional type may be left out, so an object holding just
// enabled is refused.
const json::RecordSpec<SyncStatus>& json_record_spec(std::type_identity<SyncStatus>) {
    using S = SyncStatus;
    static const json::RecordSpec<S> spec{"SyncStatus",
                                          {
                                              json::field("enabled", &S::enabled),
                                              json::field("signedIn", &S::signed_in),
                                              json::field("region", &S::region),
                                              json::field("userId", &S::user_id),
                                              json::field("accountEmail", &S::account_email),
                                              json::field("vaultId", &S::vault_id),
                                              json::field("deviceId", &S::device_id),
                                              json::field("lastSyncAt", &S::last_sync_at),
                                              json::field("pendingCount", &S::pending_count),
                                              json::field("lastPulledServerSeq", &S::last_pulled_server_seq),
                                              json::field("state", &S::state),
                                              json::field("message", &S::message),
                                          }};
    return spec;
}

}  // namespace marlinde
