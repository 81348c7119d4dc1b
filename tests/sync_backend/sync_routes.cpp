/*
 * Answers the sync endpoints of the test backend from the state behind one lock. A request is
 * matched to a handler, signed in and then handed on with the user's id. The bootstrap handler
 * registers a device and tells the client its vault id; the other handlers start in vault_call,
 * which demands both ids back and keeps the lock for the whole answer. An injected fault bends the
 * answer inside the handler concerned, mostly after the real work is done, so the vault and what
 * the client was told can differ.
 */
#include "sync_routes.hpp"

#include <algorithm>

#include "core/assets/base64.hpp"
#include "core/assets/sha256.hpp"
#include "core/json/json_text.hpp"
#include "core/records/sync_json.hpp"
#include "wire_records.hpp"

namespace marlinde::sync_backend {
namespace {

// False when no fault was taken, so a handler may read the fault's fields once this has returned
// true.
bool has(const std::optional<Fault>& fault, FaultKind kind) { return fault && fault->kind == kind; }

Reply empty_object() { return json_reply("{}"); }

// One call of an endpoint that names a vault and a device: its request read,
// the backend locked, and the vault found to be the caller's own with the
// device registered in it.
template <class R>
struct VaultCall {
    // Owns the lock under which the vault reference is used, so the reference must not outlive
    // this object. A handler that binds these members by reference keeps the backend locked until
    // it returns.
    Backend::Locked state;
    Vault& vault;
    R request;
};

template <class R>
std::expected<VaultCall<R>, Reply> vault_call(Backend& backend, const std::string& user_id, std::string_view body) {
    // Parsing comes before locking, so a malformed body gets its 400 without holding up other
    // requests.
    auto request = json::read_text<R>(body);
    if (!request) return std::unexpected(bad_request(request.error()));
    Backend::Locked state = backend.lock();
    Vault& vault = state->vault_of(user_id);
    // The vault is looked up by the signed-in user, never by the id in the body. The body's id is
    // merely compared with it, so naming another user's vault gives a 403 and reaches nothing in
    // that vault.
    if (vault.id() != request->vault_id)
        return std::unexpected(error_reply(403, "forbidden", "vault does not belong to this user"));
    if (!vault.has_device(request->device_id))
        return std::unexpected(error_reply(403, "forbidden", "device is not registered in this vault"));
    // Moving the state hands the lock to the caller; on the error returns above it is let go
    // instead.
    return VaultCall<R>{std::move(state), vault, std::move(*request)};
}

// What a creeping server promises: far more than it will ever send.
constexpr std::int64_t kCreepingLatestServerSeq = std::int64_t{1} << 62;

// Does not go through vault_call, because a client calling this has no vault id to send yet and
// its device may not be registered.
Reply bootstrap(Backend& backend, const std::string& user_id, std::string_view body,
                const std::optional<Fault>& fault) {
    auto request = json::read_text<BootstrapRequest>(body);
    if (!request) return bad_request(request.error());
    auto state = backend.lock();
    if (request->user_id != user_id) return error_reply(403, "forbidden", "userId is not the signed-in user");
    Vault& vault = state->vault_of(user_id);
    // The reply carries the id that registration returns, not the one requested, so the client has
    // to go on with the returned one.
    std::string device_id = vault.register_device(request->device_id);

    std::string out;
    json::JsonObjectWriter reply(out);
    reply.string("vaultId", vault.id());
    reply.string("deviceId", device_id);
    // A raw snapshot wins over the parsed one and is copied in byte for byte, without any check
    // that it is JSON. With neither present the member is still written, as null.
    if (vault.raw_snapshot())
        reply.member("latestSnapshot") += *vault.raw_snapshot();
    else
        reply.value("latestSnapshot",
                    vault.snapshot() ? sync_snapshot_to_json_value(*vault.snapshot()) : nlohmann::json());
    reply.integer("latestServerSeq",
                  has(fault, FaultKind::Creep) ? kCreepingLatestServerSeq : vault.latest_server_seq());
    reply.close();
    return json_reply(std::move(out));
}

Reply push(Backend& backend, const std::string& user_id, std::string_view body, const std::optional<Fault>& fault) {
    auto call = vault_call<PushRequest>(backend, user_id, body);
    if (!call) return call.error();
    auto& [state, vault, request] = *call;
    // The events are stored before any fault is looked at. The ack faults below therefore change
    // what the client hears, not what the vault holds.
    auto acks = vault.append(request.device_id, std::move(request.events));
    if (!acks) return error_reply(500, "server_error", acks.error().message());

    if (has(fault, FaultKind::PartialAcks)) {
        // Without a set count, all acks but the last are kept: 3 become 2. The test for empty
        // matters because size() is unsigned and 0 - 1 would wrap to a huge number. The min below
        // keeps resize from adding blank acks: a count of 10 with 3 acks leaves 3.
        std::size_t kept = fault->acks_kept.value_or(acks->empty() ? 0 : acks->size() - 1);
        acks->resize(std::min(kept, acks->size()));
    }
    // Each ack keeps its own clientOpId but gets the one sequence named by the fault.
    if (has(fault, FaultKind::FalseAcks))
        for (SyncPushAck& false_ack : *acks) false_ack.server_seq = fault->ack_server_seq;
    std::string out;
    json::JsonObjectWriter reply(out);
    json::append_json_array(reply.member("acks"), *acks, [](const SyncPushAck& ack, std::string& into) {
        json::JsonObjectWriter object(into);
        object.string("clientOpId", ack.client_op_id);
        object.integer("serverSeq", ack.server_seq);
        object.close();
    });
    reply.close();
    return json_reply(std::move(out));
}

// A page that does not move the cursor: the events at or below it, or, when
// there are none, the next page with every sequence set back to the cursor.
std::vector<StoredEvent> no_progress_page(const Vault& vault, std::int64_t after, std::size_t page_size) {
    // With the cursor at 5, events up to 5 are sent again if there are some. Otherwise events 6
    // and 7 would both go out numbered 5. A vault without events gives an empty page.
    auto page = vault.page_up_to(after, page_size);
    if (!page.empty()) return {page.begin(), page.end()};
    auto next = vault.page_after(after, page_size);
    // Copied, because the loop below rewrites the sequences and the vault's own events must keep
    // theirs.
    std::vector<StoredEvent> events(next.begin(), next.end());
    for (StoredEvent& stored : events) stored.event.server_seq = after;
    return events;
}

// One event just past `after` that changes nothing anywhere.
StoredEvent creeping_event(std::int64_t after) {
    // The operation id follows the cursor, so every step looks like a new event: after 41 comes
    // op_creep_42 with sequence 42, and a client that moves to 42 is then given 43. The event is
    // built for the reply and not stored in the vault.
    SyncEvent event{.client_op_id = "op_creep_" + std::to_string(after + 1),
                    .entity_type = "space_type",
                    .entity_id = "space_type_creep",
                    .op_type = "space_type.rename",
                    .payload_version = 6,
                    .payload = json::JsonValueText(nlohmann::json{{"name", "Creep"}}),
                    .client_created_at = "2026-01-01T00:00:00+00:00",
                    .server_seq = after + 1};
    return StoredEvent{std::move(event), "device_creep"};
}

// A pulled event as the server sends it: with the device that wrote it.
void serialize_pulled_event(const StoredEvent& stored, std::string& into) {
    // The event is first built as an object of its own, then joined to the deviceId member without
    // its opening brace. A raw event {"a":1} with sequence 7 becomes {"serverSeq":7,"a":1} and
    // goes out as {"deviceId":"d","serverSeq":7,"a":1}.
    std::string object;
    if (!stored.raw.empty()) {
        if (!stored.raw.starts_with('{')) {
            into += stored.raw;  // not even an object: no member can be added
            return;
        }
        // The sequence must be set on a raw event, since it is read here without a check.
        object = "{\"serverSeq\":" + std::to_string(*stored.event.server_seq);
        std::string_view rest = std::string_view(stored.raw).substr(1);
        // A comma is needed only if a member follows. For a raw {} or { } the next character past
        // the blanks is the closing brace, and a comma before it would break the JSON.
        if (rest.find_first_not_of(" \t\r\n") != std::string_view::npos &&
            rest[rest.find_first_not_of(" \t\r\n")] != '}')
            object += ',';
        object += rest;
    } else {
        serialize_sync_event(stored.event, object);
    }
    into += "{\"deviceId\":";
    json::append_json_string(into, stored.device_id);
    into += ',';
    // Appends from position 1 onwards, which skips the brace already written with deviceId.
    into.append(object, 1);
}

Reply pull(Backend& backend, const std::string& user_id, std::string_view body, const std::optional<Fault>& fault) {
    auto call = vault_call<PullRequest>(backend, user_id, body);
    if (!call) return call.error();
    auto& [state, vault, request] = *call;

    // Owns the events of the faulty pages. The page is only a view, so this must live until the
    // reply has been written.
    std::vector<StoredEvent> stalled;
    std::span<const StoredEvent> page = vault.page_after(request.after_server_seq, state->page_size);
    if (has(fault, FaultKind::NoProgress)) {
        stalled = no_progress_page(vault, request.after_server_seq, state->page_size);
        page = stalled;
    } else if (has(fault, FaultKind::Rewind)) {
        // Goes back behind the cursor to resend events: cursor 10 with a rewind of 3 reads after
        // 7, while cursor 2 stops at 0 instead of going negative.
        page = vault.page_after(std::max<std::int64_t>(0, request.after_server_seq - fault->rewind), state->page_size);
    } else if (has(fault, FaultKind::Creep)) {
        stalled = {creeping_event(request.after_server_seq)};
        page = stalled;
    }
    std::string out;
    json::JsonObjectWriter reply(out);
    json::append_json_array(reply.member("events"), page, serialize_pulled_event);
    reply.integer("latestServerSeq",
                  has(fault, FaultKind::Creep) ? kCreepingLatestServerSeq : vault.latest_server_seq());
    reply.close();
    return json_reply(std::move(out));
}

Reply ack(Backend& backend, const std::string& user_id, std::string_view body, const std::optional<Fault>& fault) {
    auto call = vault_call<AckRequest>(backend, user_id, body);
    if (!call) return call.error();
    auto& [state, vault, request] = *call;
    // A client fed creeping events acknowledges sequences the vault never reached, such as 6 when
    // the latest is 5. The upper bound is lifted for that, provided this ack request took the
    // Creep fault too. Negative values are refused in either case.
    if (request.server_seq < 0 || (request.server_seq > vault.latest_server_seq() && !has(fault, FaultKind::Creep)))
        return error_reply(400, "invalid_request", "serverSeq is beyond the vault's latest server seq");
    vault.acknowledge(request.device_id, request.server_seq);
    return empty_object();
}

Reply snapshot_put(Backend& backend, const std::string& user_id, std::string_view body, const std::optional<Fault>&) {
    auto call = vault_call<SnapshotPutRequest>(backend, user_id, body);
    if (!call) return call.error();
    auto& [state, vault, request] = *call;
    vault.put_snapshot(std::move(request.snapshot));
    return empty_object();
}

Reply snapshot_get(Backend& backend, const std::string& user_id, std::string_view body, const std::optional<Fault>&) {
    auto call = vault_call<SnapshotGetRequest>(backend, user_id, body);
    if (!call) return call.error();
    auto& [state, vault, request] = *call;
    // No snapshot is told by leaving the member out, unlike bootstrap, which sends null. A raw
    // snapshot is not looked at here.
    if (!vault.snapshot()) return empty_object();
    std::string out;
    json::JsonObjectWriter reply(out);
    reply.value("snapshot", sync_snapshot_to_json_value(*vault.snapshot()));
    reply.close();
    return json_reply(std::move(out));
}

Reply asset_put(Backend& backend, const std::string& user_id, std::string_view body, const std::optional<Fault>&) {
    auto call = vault_call<AssetPutRequest>(backend, user_id, body);
    if (!call) return call.error();
    auto& [state, vault, request] = *call;
    auto bytes = decode_base64_strict(request.bytes_base64);
    if (!bytes) return bad_request(Error("bytesBase64 is not canonical Base64", bytes.error()));
    // The size is that of the decoded bytes: "aGk=" needs a sizeBytes of 2, not 4. All checks come
    // before put_asset, so a refused upload stores nothing.
    if (static_cast<std::int64_t>(bytes->size()) != request.asset.size_bytes)
        return error_reply(400, "asset_mismatch", "asset bytes do not match sizeBytes");
    // Compared as text, so the client must write the digest in the same form as sha256_hex.
    if (sha256_hex(*bytes) != request.asset.sha256)
        return error_reply(400, "asset_mismatch", "asset bytes do not match sha256");
    vault.put_asset(std::move(request.asset), std::move(*bytes));
    return empty_object();
}

// A non-canonical form of the same bytes: the padding left off, or, where the
// encoding has none, a line break after it.
std::string non_canonical(std::string text) {
    // "TQ==" becomes "TQ", cut at the first padding sign, and "TWFu" becomes "TWFu" with a line
    // break.
    if (text.ends_with('='))
        text.erase(text.find('='));
    else
        text += '\n';
    return text;
}

Reply asset_get(Backend& backend, const std::string& user_id, std::string_view body,
                const std::optional<Fault>& fault) {
    auto call = vault_call<AssetGetRequest>(backend, user_id, body);
    if (!call) return call.error();
    auto& [state, vault, request] = *call;
    const StoredAsset* stored = vault.asset(request.asset.id);
    // The fault gives the same answer as an asset that was never stored, so a client cannot tell
    // the two apart.
    if (!stored || has(fault, FaultKind::MissingAsset)) return empty_object();

    std::string text;
    if (has(fault, FaultKind::WrongBytes)) {
        Bytes other = stored->bytes;
        other.front() ^= 0xff;
        text = encode_base64(other);
    } else {
        text = encode_base64(stored->bytes);
    }
    if (has(fault, FaultKind::NonCanonicalBase64)) text = non_canonical(std::move(text));
    std::string out;
    // The wrapping {"bytesBase64":""} takes 18 characters, and escaping an added line break takes
    // one more, so a large asset need not be copied again as the text grows.
    out.reserve(text.size() + 20);
    json::JsonObjectWriter reply(out);
    reply.string("bytesBase64", text);
    reply.close();
    return json_reply(std::move(out));
}

using Handler = Reply (*)(Backend&, const std::string&, std::string_view, const std::optional<Fault>&);

Handler handler_of(std::string_view endpoint) {
    // Names must match exactly. A new endpoint needs a row here and must also be known to
    // is_sync_endpoint, or the router does not send its requests this way.
    static const std::pair<std::string_view, Handler> kHandlers[] = {
        {"sync-bootstrap", bootstrap},
        {"sync-push", push},
        {"sync-pull", pull},
        {"sync-ack", ack},
        {"sync-snapshot-put", snapshot_put},
        {"sync-snapshot-get", snapshot_get},
        {"sync-asset-put", asset_put},
        {"sync-asset-get", asset_get},
    };
    for (const auto& [name, handler] : kHandlers)
        if (name == endpoint) return handler;
    return nullptr;
}

// The user of the request's access token, or the 401 that refuses it.
std::expected<std::string, Reply> signed_in_user(Backend& backend, const Request& request) {
    auto token = request.bearer_token();
    if (!token) return std::unexpected(error_reply(401, "unauthorized", "missing Bearer access token"));
    // This lock ends when the function returns, and the handler takes a new one. The id is
    // therefore returned as a string of its own rather than as a pointer into the state.
    auto state = backend.lock();
    auto [check, user] = state->accounts.check_access_token(*token);
    switch (check) {
        case TokenCheck::Valid: return user->id;
        case TokenCheck::Expired: return std::unexpected(error_reply(401, "unauthorized", "access token expired"));
        case TokenCheck::Revoked: return std::unexpected(error_reply(401, "unauthorized", "access token revoked"));
        case TokenCheck::Unknown: break;
    }
    return std::unexpected(error_reply(401, "unauthorized", "invalid access token"));
}

}  // namespace

Reply handle_sync_endpoint(Backend& backend, std::string_view endpoint, const Request& request,
                           const std::optional<Fault>& fault) {
    Handler handler = handler_of(endpoint);
    if (!handler) return error_reply(404, "not_found", "no such endpoint");
    // The order of the checks decides which error shows: a request with neither a token nor a JSON
    // body gets 401, not 415, and an unknown endpoint gives 404 whatever its method.
    if (request.method != "POST") return error_reply(405, "method_not_allowed", "sync endpoints take POST");
    auto user_id = signed_in_user(backend, request);
    if (!user_id) return user_id.error();
    if (!request.is_json()) return error_reply(415, "unsupported_media_type", "the body must be application/json");
    return handler(backend, *user_id, request.body, fault);
}

}  // namespace marlinde::sync_backend
