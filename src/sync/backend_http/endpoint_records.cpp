/*
 * Translates between the sync records and the JSON text of the endpoints. Typed requests and
 * replies go through a RecordSpec that lists their members, while the remaining bodies are built
 * as nlohmann values, and the asset upload is written straight to text. A pull reply is read in
 * two stages: first the frame with its events as raw text, then each event alone, with a salvage
 * pass for those that fail. The order of fields in a spec is part of the format, both for written
 * members and for replies in array form.
 */
#include "sync/backend_http/endpoint_records.hpp"

#include <cstdint>
#include <type_traits>

#include "core/assets/base64.hpp"
#include "core/json/json_text.hpp"
#include "core/records/item_asset_json.hpp"
#include "core/records/sync_json.hpp"

namespace marlinde::sync {

// The frame of a push reply, used only while reading; the caller gets the acks moved out of it.
struct SyncPushResponse {
    std::vector<SyncPushAck> acks;
};

// The pull reply's frame, each event kept as it stands: one that is not a
// SyncEvent, its text or numbers included, must not fail the page, only itself.
struct SyncPullReply {
    std::vector<json::RawJsonText> events;
    std::int64_t latest_server_seq = 0;
};

// The type_identity argument carries no data and only selects the overload for a record type. The
// spec is a function-local static, so it is built once, on first use, and the returned reference
// stays valid for later calls.
static const json::RecordSpec<SyncPullReply>& json_record_spec(std::type_identity<SyncPullReply>) {
    using R = SyncPullReply;
    static const json::RecordSpec<R> spec{"SyncPullResponse",
                                          {
                                              json::field("events", &R::events),
                                              json::field("latestServerSeq", &R::latest_server_seq),
                                          }};
    return spec;
}

template <class T>
static std::optional<T> member_of(std::string_view element, std::string_view name) {
    // A missing member and one of the wrong type both end as nullopt, so the caller cannot tell
    // them apart: no "deviceId" and "deviceId":7 give the same result.
    auto raw = json::raw_object_member(element, name);
    if (!raw) return std::nullopt;
    auto value = json::read_text<T>(*raw);
    return value ? std::optional<T>(std::move(*value)) : std::nullopt;
}

// What can be read of an element that is no SyncEvent, to record it by and
// to move the cursor past it: each member read on its own. A server
// sequence given twice is none: which of the two would be a guess.
static void salvage(std::string_view element, SyncEvent& event) {
    // Counts the occurrences, readable or not. With "serverSeq":7 given twice, the first sets 7,
    // the second only raises the count to 2, and the reset after the loop clears the value.
    int seqs = 0;
    for (const auto& member : json::raw_object_members(element)) {
        // Leaves `out` as it was when the value is no readable string, so a bad member keeps the
        // field's default and does not stop the members after it.
        auto text = [&](std::string& out) {
            if (auto value = json::read_text<std::string>(member.value)) out = std::move(*value);
        };
        if (member.name == "clientOpId") text(event.client_op_id);
        if (member.name == "entityType") text(event.entity_type);
        if (member.name == "entityId") text(event.entity_id);
        if (member.name == "opType") text(event.op_type);
        if (member.name == "serverSeq" && ++seqs == 1)
            if (auto seq = json::read_text<std::int64_t>(member.value)) event.server_seq = *seq;
    }
    if (seqs > 1) event.server_seq.reset();
}

static PulledSyncEvent read_pulled_event(const json::RawJsonText& element) {
    PulledSyncEvent pulled;
    // Read from the raw element, apart from the SyncEvent, so that the device is known for
    // readable and unreadable events alike.
    pulled.device_id = member_of<std::string>(element.text, "deviceId");
    auto event = json::read_text<SyncEvent>(element.text);
    if (event) {
        pulled.event = std::move(*event);
        return pulled;
    }
    // Setting this text is what marks the event as unreadable. The event beside it is then only
    // partly filled: salvage never sets the payload, its version or the creation time, so those
    // must not be used.
    pulled.unreadable = "decode sync event: " + event.error().joined();
    salvage(element.text, pulled.event);
    return pulled;
}

static const json::RecordSpec<SyncBootstrapResponse>& json_record_spec(std::type_identity<SyncBootstrapResponse>) {
    using R = SyncBootstrapResponse;
    // In array form the values are matched by position: ["v","d",null,7] is vault "v", device "d",
    // no snapshot and sequence 7. Reordering these fields would change what such a reply means.
    static const json::RecordSpec<R> spec{"SyncBootstrapResponse",
                                          {
                                              json::field("vaultId", &R::vault_id),
                                              json::field("deviceId", &R::device_id),
                                              json::field("latestSnapshot", &R::latest_snapshot),
                                              json::field("latestServerSeq", &R::latest_server_seq),
                                          }};
    return spec;
}

static const json::RecordSpec<SyncPushResponse>& json_record_spec(std::type_identity<SyncPushResponse>) {
    static const json::RecordSpec<SyncPushResponse> spec{"SyncPushResponse",
                                                         {
                                                             json::field("acks", &SyncPushResponse::acks),
                                                         }};
    return spec;
}

// The request specs are declared in the header and so have external linkage, unlike the reply
// specs above that are static to this file. Their field order is the order of the written members,
// and a missing device is written as "deviceId":null, not left out.
const json::RecordSpec<SyncBootstrapRequest>& json_record_spec(std::type_identity<SyncBootstrapRequest>) {
    using R = SyncBootstrapRequest;
    static const json::RecordSpec<R> spec{"SyncBootstrapRequest",
                                          {
                                              json::field("userId", &R::user_id),
                                              json::field("deviceId", &R::device_id),
                                          }};
    return spec;
}

const json::RecordSpec<SyncPushRequest>& json_record_spec(std::type_identity<SyncPushRequest>) {
    using R = SyncPushRequest;
    static const json::RecordSpec<R> spec{"SyncPushRequest",
                                          {
                                              json::field("vaultId", &R::vault_id),
                                              json::field("deviceId", &R::device_id),
                                              json::field("events", &R::events),
                                          }};
    return spec;
}

const json::RecordSpec<SyncPullRequest>& json_record_spec(std::type_identity<SyncPullRequest>) {
    using R = SyncPullRequest;
    static const json::RecordSpec<R> spec{"SyncPullRequest",
                                          {
                                              json::field("vaultId", &R::vault_id),
                                              json::field("deviceId", &R::device_id),
                                              json::field("afterServerSeq", &R::after_server_seq),
                                          }};
    return spec;
}

std::string serialize_sync_bootstrap_request(const SyncBootstrapRequest& request) { return json::write_text(request); }

Result<SyncBootstrapResponse> deserialize_sync_bootstrap_response(std::string_view body) {
    return json::read_text<SyncBootstrapResponse>(body);
}

std::string serialize_sync_push_request(const SyncPushRequest& request) { return json::write_text(request); }

Result<std::vector<SyncPushAck>> deserialize_sync_push_response(std::string_view body) {
    // One unreadable ack fails the whole reply here; there is no per-element recovery as there is
    // for pulled events.
    auto response = TRY(json::read_text<SyncPushResponse>(body));
    return std::move(response.acks);
}

std::string serialize_sync_pull_request(const SyncPullRequest& request) { return json::write_text(request); }

// Only the frame can fail. read_pulled_event returns a value for whatever element it is given, so
// the result has one entry per element, in reply order, and a caller has to check `unreadable` on
// each before applying it.
Result<SyncPullResponse> deserialize_sync_pull_response(std::string_view body) {
    auto reply = TRY(json::read_text<SyncPullReply>(body));
    // The sequence is the one the server stated for the page; it is not derived from the events,
    // and unreadable ones do not alter it.
    SyncPullResponse response{.events = {}, .latest_server_seq = reply.latest_server_seq};
    response.events.reserve(reply.events.size());
    for (const auto& element : reply.events) response.events.push_back(read_pulled_event(element));
    return response;
}

nlohmann::json sync_ack_body(std::string_view vault_id, std::string_view device_id, std::int64_t server_seq) {
    // nlohmann::json keeps object keys sorted, so the order of these assignments does not show in
    // the text: deviceId comes out first, vaultId last.
    nlohmann::json body = nlohmann::json::object();
    body["vaultId"] = json_string_value(vault_id);
    body["deviceId"] = json_string_value(device_id);
    body["serverSeq"] = server_seq;
    return body;
}

nlohmann::json sync_snapshot_put_body(std::string_view vault_id, std::string_view device_id,
                                      const SyncSnapshot& snapshot) {
    nlohmann::json body = nlohmann::json::object();
    body["vaultId"] = json_string_value(vault_id);
    body["deviceId"] = json_string_value(device_id);
    body["snapshot"] = sync_snapshot_to_json_value(snapshot);
    return body;
}

nlohmann::json sync_snapshot_get_body(std::string_view vault_id, std::string_view device_id) {
    nlohmann::json body = nlohmann::json::object();
    body["vaultId"] = json_string_value(vault_id);
    body["deviceId"] = json_string_value(device_id);
    return body;
}

nlohmann::json sync_asset_get_body(std::string_view vault_id, std::string_view device_id, const ItemAsset& asset) {
    // Starts from the snapshot request because both share the vault and device members; a member
    // added there would appear in this body too.
    nlohmann::json body = sync_snapshot_get_body(vault_id, device_id);
    body["asset"] = item_asset_to_json_value(asset);
    return body;
}

std::string sync_asset_put_body_text(std::string_view vault_id, std::string_view device_id, const ItemAsset& asset,
                                     ByteView bytes) {
    std::string out;
    // The 512 is room for everything but the Base64 text. It is a reservation and no limit: longer
    // metadata only costs another allocation. Three file bytes reserve 4 + 512 = 516.
    out.reserve(base64_encoded_length(bytes.size()) + 512);
    // The keys are put down by hand in byte order, asset, bytesBase64, deviceId, vaultId, to match
    // what a sorted object would give. A new member has to go in at its sorted place.
    out += R"({"asset":)";
    json::append_json_value(out, item_asset_to_json_value(asset));
    out += R"(,"bytesBase64":")";
    out += encode_base64(bytes);  // only alphabet letters and "=": nothing to escape
    out += R"(","deviceId":)";
    json::append_json_string(out, device_id);
    out += R"(,"vaultId":)";
    json::append_json_string(out, vault_id);
    out += '}';
    return out;
}

Result<std::optional<SyncSnapshot>> read_sync_snapshot_get_reply(const nlohmann::json& reply) {
    // A reply that is no object, such as [1], counts as having no snapshot and is not an error.
    if (!reply.is_object()) return std::optional<SyncSnapshot>();
    auto member = reply.find("snapshot");
    if (member == reply.end()) return std::optional<SyncSnapshot>();
    // From here on the outcome is a snapshot or an error, never an empty optional.
    auto snapshot = TRY(context(json::read_value<SyncSnapshot>(*member), "decode snapshot"));
    return std::optional<SyncSnapshot>(std::move(snapshot));
}

Result<std::optional<Bytes>> read_sync_asset_get_reply(const nlohmann::json& reply) {
    if (!reply.is_object()) return std::optional<Bytes>();
    auto member = reply.find("bytesBase64");
    // A null or a number counts as no bytes, but a string has to decode: 5 gives an empty
    // optional, while "QQ" without its padding is an error.
    if (member == reply.end() || !member->is_string()) return std::optional<Bytes>();
    auto bytes =
        TRY(context(decode_base64_strict(member->get_ref<const std::string&>()), "decode sync asset response"));
    return std::optional<Bytes>(std::move(bytes));
}

}  // namespace marlinde::sync
