/*
 * Each test gets its own backend with in-memory state, so vaults, users and faults do not leak
 * between tests. The usual order is add_user, then bootstrap, then push or pull, because each step
 * needs ids or tokens the one before returned. Users are created by direct calls on the backend,
 * while bootstrap, push and pull go through real HTTP. The free functions build records whose ids
 * refer to each other.
 */
#include "backend_fixture.hpp"

#include "core/assets/sha256.hpp"
#include "core/records/item_asset_json.hpp"
#include "sync_backend/encoding.hpp"

namespace marlinde::sync_backend::testing {

// options() is virtual, so a derived fixture can configure the backend before it starts. A failed
// start ends SetUp with a fatal failure, and GoogleTest then skips the test body.
void BackendTest::SetUp() {
    auto started = TestBackend::start(options());
    ASSERT_TRUE(started) << started.error().joined();
    backend = std::move(*started);
    // The client needs the port, which is known once the backend has started.
    http.emplace(backend->port());
}

TestUser BackendTest::add_user(std::string_view email) {
    TestUser user{"", std::string(email), "password-" + std::string(email), "", ""};
    user.id = backend->create_user(user.email, user.password).value();
    UserTokens tokens = backend->sign_in(user.email, user.password).value();
    user.access_token = tokens.access_token;
    user.refresh_token = tokens.refresh_token;
    return user;
}

// The null deviceId presents the caller as a device not yet registered. EXPECT is used because
// ASSERT needs a function returning void, so after a bad status the code still goes on to read the
// body.
TestDevice BackendTest::bootstrap(const TestUser& user) {
    HttpReply reply = http->sync("sync-bootstrap", {{"userId", user.id}, {"deviceId", nullptr}}, user.access_token);
    EXPECT_EQ(reply.status, 200) << reply.body;
    nlohmann::json body = reply.json();
    // A member missing from the reply object becomes an empty string.
    return TestDevice{body.value("vaultId", ""), body.value("deviceId", "")};
}

nlohmann::json BackendTest::push(const TestUser& user, const TestDevice& device,
                                 const std::vector<std::string>& op_ids) {
    // Started as an array, so that an empty op_ids is sent as [] and not as null.
    nlohmann::json events = nlohmann::json::array();
    for (const std::string& id : op_ids) events.push_back(event_json(id));
    HttpReply reply =
        http->sync("sync-push", {{"vaultId", device.vault_id}, {"deviceId", device.device_id}, {"events", events}},
                   user.access_token);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json();
}

// The status is left unchecked, so tests of refused pulls can look at the reply themselves.
HttpReply BackendTest::pull(const TestUser& user, const TestDevice& device, std::int64_t after) {
    return http->sync("sync-pull",
                      {{"vaultId", device.vault_id}, {"deviceId", device.device_id}, {"afterServerSeq", after}},
                      user.access_token);
}

// Reads one page. To walk further, pass the last sequence returned as the next `after`.
std::vector<std::int64_t> BackendTest::pulled_seqs(const TestUser& user, const TestDevice& device, std::int64_t after) {
    HttpReply reply = pull(user, device, after);
    EXPECT_EQ(reply.status, 200) << reply.body;
    std::vector<std::int64_t> seqs;
    // The parsed body needs a name: looping over at("events") of a temporary would leave a
    // dangling reference.
    nlohmann::json body = reply.json();
    for (const auto& event : body.at("events")) seqs.push_back(event.at("serverSeq").get<std::int64_t>());
    return seqs;
}

// The item id and body follow from the op id, so "op1" creates "item_op1" with the body "note
// op1", and different ops never touch the same item. serverSeq is null because the server assigns
// it.
nlohmann::json event_json(std::string_view client_op_id) {
    return {
        {"clientOpId", client_op_id},
        {"entityType", "item"},
        {"entityId", "item_" + std::string(client_op_id)},
        {"opType", "item.create"},
        {"payloadVersion", 6},
        {"payload", {{"assets", nlohmann::json::array()}, {"body", "note " + std::string(client_op_id)}}},
        {"clientCreatedAt", "2026-01-02T03:04:05+00:00"},
        {"serverSeq", nullptr},
    };
}

// The item id is fixed to "item_1", the item that snapshot_with builds, so the two fit together.
// For the bytes "hello" size_bytes is 5, and the digest is taken over the same five bytes.
ItemAsset asset_of(std::string_view id, std::string_view bytes) {
    ItemAsset asset;
    asset.id = std::string(id);
    asset.item_id = "item_1";
    asset.kind = "file";
    asset.capture_mode = CaptureMode::File;
    asset.mime_type = "text/plain";
    asset.filename = "note.txt";
    asset.relative_path = "assets/items/item_1/note.txt";
    asset.size_bytes = static_cast<std::int64_t>(bytes.size());
    asset.sha256 = sha256_hex(bytes_of(bytes));
    asset.created_at = "2026-01-02T03:04:05+00:00";
    return asset;
}

nlohmann::json asset_json(const ItemAsset& asset) { return item_asset_to_json_value(asset); }

// The references must agree: the item names space_general, that space names space_type_other, and
// the asset passed in should belong to item_1.
SyncSnapshot snapshot_with(const ItemAsset& asset) {
    SyncSnapshot snapshot;
    snapshot.payload_version = 6;
    snapshot.created_at = "2026-01-02T03:04:05+00:00";
    snapshot.space_types.push_back(SpaceType{"space_type_other", "Other", 70, SpaceStatus::Active, true,
                                             "2026-01-01T00:00:00+00:00", "2026-01-01T00:00:00+00:00", std::nullopt});
    snapshot.spaces.push_back(Space{"space_general", "General", "space_type_other", SpaceStatus::Active, true,
                                    "2026-01-01T00:00:00+00:00", "2026-01-01T00:00:00+00:00", std::nullopt});
    ConsumableItem item;
    item.id = "item_1";
    item.body = "with a file";
    item.body_format = "plain";
    item.space_id = "space_general";
    item.space_name = "General";
    item.sort_key = "a0";
    item.source = "desktop_hotkey";
    item.created_at = "2026-01-02T03:04:05+00:00";
    item.updated_at = "2026-01-02T03:04:05+00:00";
    item.assets.push_back(asset);
    snapshot.items.push_back(item);
    return snapshot;
}

}  // namespace marlinde::sync_backend::testing
