#pragma once
// JSON forms of the Cloud Sync records: events, push acknowledgements,
// snapshots and the status.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json/record_description.hpp"
#include "core/records/item_json.hpp"
#include "core/records/space_json.hpp"
#include "core/records/space_type_json.hpp"
#include "core/records/sync_records.hpp"

namespace marlinde {

// All eight members in declaration order; the payload as its generic value
// (objects sorted by name), `serverSeq` null when absent.
void serialize_sync_event(const SyncEvent& event, std::string& out);
// The snapshot as a generic value for the upload: every object, the snapshot's
// own included, lists its members by name.
nlohmann::json sync_snapshot_to_json_value(const SyncSnapshot& snapshot);

// A JSON array of events at the reader's position.
Result<std::vector<SyncEvent>> deserialize_sync_event(json::JsonReader& reader);
Result<std::vector<SyncEvent>> deserialize_sync_event(std::string_view text);
// A JSON array of acknowledgements at the reader's position.
Result<std::vector<SyncPushAck>> deserialize_sync_push_ack(json::JsonReader& reader);
Result<std::vector<SyncPushAck>> deserialize_sync_push_ack(std::string_view text);
// A snapshot or null (no snapshot) at the reader's position.
Result<std::optional<SyncSnapshot>> deserialize_sync_snapshot(json::JsonReader& reader);
Result<std::optional<SyncSnapshot>> deserialize_sync_snapshot(std::string_view text);
Result<std::optional<SyncSnapshot>> deserialize_sync_snapshot_value(const nlohmann::json& value);

// Twelve members in a fixed order, absent texts as null. Sync command results,
// the status event and the CLI all print it.
void serialize_sync_status(const SyncStatus& status, std::string& out);
std::string sync_status_json(const SyncStatus& status);
// As the payload of the "marlinde://sync-status-changed" event arrives at
// native listeners; the five optional texts may be missing or null.
Result<SyncStatus> deserialize_sync_status(std::string_view text);

// The members of the snapshot's form, for SyncSnapshot and for any record
// with the same member names (a frame that keeps the lists unread).
template <class S>
json::RecordSpec<S> sync_snapshot_members() {
    return {"SyncSnapshot",
            {
                json::field("payloadVersion", &S::payload_version),
                json::field("createdAt", &S::created_at),
                json::field("spaceTypes", &S::space_types, {}),
                json::field("spaces", &S::spaces),
                json::field("items", &S::items),
            }};
}

const json::RecordSpec<SyncEvent>& json_record_spec(std::type_identity<SyncEvent>);
const json::RecordSpec<SyncPushAck>& json_record_spec(std::type_identity<SyncPushAck>);
const json::RecordSpec<SyncSnapshot>& json_record_spec(std::type_identity<SyncSnapshot>);
const json::RecordSpec<SyncStatus>& json_record_spec(std::type_identity<SyncStatus>);

}  // namespace marlinde
