// The eight sync endpoints driven with plain HTTP: vault and device state,
// ordering, idempotent pushes, page bounds, snapshots and asset checks, and
// the requests they refuse.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/assets/base64.hpp"
#include "core/records/sync_json.hpp"
#include "sync_backend/encoding.hpp"
#include "sync_backend/testing/backend_fixture.hpp"

namespace marlinde::sync_backend {
namespace {

using nlohmann::json;
using testing::BackendTest;
using testing::HttpReply;
using testing::TestDevice;
using testing::TestUser;

class SyncEndpointsTest : public BackendTest {};

TEST_F(SyncEndpointsTest, BootstrapConfirmsAKnownDeviceAndRegistersAnyOther) {
    TestUser user = add_user("ada@example.test");
    auto bootstrap = [&](json device_id) {
        HttpReply reply =
            http->sync("sync-bootstrap", {{"userId", user.id}, {"deviceId", device_id}}, user.access_token);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json();
    };
    json first = bootstrap(nullptr);
    // The two ids are copied from the reply itself, so this checks the rest: exactly these four
    // keys, no snapshot and sequence 0.
    EXPECT_EQ(first, (json{{"vaultId", first["vaultId"]},
                           {"deviceId", first["deviceId"]},
                           {"latestSnapshot", nullptr},
                           {"latestServerSeq", 0}}));
    EXPECT_EQ(bootstrap(first["deviceId"])["deviceId"], first["deviceId"]);
    // An id the vault does not know is not adopted; the device gets a fresh id in the same vault.
    json other = bootstrap("device_not_in_this_vault");
    EXPECT_NE(other["deviceId"], first["deviceId"]);
    EXPECT_NE(other["deviceId"], "device_not_in_this_vault");
    EXPECT_EQ(other["vaultId"], first["vaultId"]);

    auto view = backend->vault(user.id).value();
    // Three bootstraps leave two devices, because the second only confirmed the first one's id.
    ASSERT_EQ(view.devices.size(), 2u);
    EXPECT_EQ(view.devices[0].id, first["deviceId"]);
    EXPECT_EQ(view.devices[1].id, other["deviceId"]);

    TestUser stranger = add_user("eve@example.test");
    // A valid token does not help when userId names somebody else: the reply is 403, not 401.
    HttpReply foreign =
        http->sync("sync-bootstrap", {{"userId", user.id}, {"deviceId", nullptr}}, stranger.access_token);
    EXPECT_EQ(foreign.status, 403) << foreign.body;
}

TEST_F(SyncEndpointsTest, PushOrdersNewEventsAndAnswersRepeatsWithTheirFirstSequence) {
    TestUser user = add_user("ada@example.test");
    TestDevice device = bootstrap(user);
    // In these brace lists, pairs that start with a string become an object and other lists become
    // an array, so "acks" holds two objects of two keys each.
    EXPECT_EQ(
        push(user, device, {"op_a", "op_b"}),
        (json{{"acks", {{{"clientOpId", "op_a"}, {"serverSeq", 1}}, {{"clientOpId", "op_b"}, {"serverSeq", 2}}}}}));
    // A retried push, a new event and one repeated within the request.
    EXPECT_EQ(push(user, device, {"op_b", "op_c", "op_c"}), (json{{"acks",
                                                                   {{{"clientOpId", "op_b"}, {"serverSeq", 2}},
                                                                    {{"clientOpId", "op_c"}, {"serverSeq", 3}},
                                                                    {{"clientOpId", "op_c"}, {"serverSeq", 3}}}}}));

    auto view = backend->vault(user.id).value();
    // Five events were sent in two pushes but only three ids are distinct, so repeats used up no
    // sequence numbers.
    ASSERT_EQ(view.events.size(), 3u);
    EXPECT_EQ(view.latest_server_seq, 3);
    for (std::size_t i = 0; i < view.events.size(); ++i) {
        EXPECT_EQ(view.events[i].event.server_seq, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(view.events[i].device_id, device.device_id);
    }
    // The event comes back as it was sent, with its sequence and its device.
    json sent = testing::event_json("op_a");
    // Only these two fields are the server's own; the comparison of whole objects fails if any
    // other field is added, lost or altered.
    sent["serverSeq"] = 1;
    sent["deviceId"] = device.device_id;
    EXPECT_EQ(pull(user, device, 0).json()["events"][0], sent);
}

// A test playing a faulty device stores any text as an event: it is sent as
// it stands, its sequence and device added where it is an object.
TEST_F(SyncEndpointsTest, RawEventsAreSentAsTheyStand) {
    TestUser user = add_user("ada@example.test");
    TestDevice device = bootstrap(user);
    // The repeated key "a" and the numeric entityId would not survive parsing into records and
    // writing out again, so they show that the text is kept as given.
    ASSERT_EQ(backend->append_raw_event(user.id, "device_x", R"({"entityId":7,"a":1,"a":2})").value(), 1);
    ASSERT_EQ(backend->append_raw_event(user.id, "device_x", "{ }").value(), 2);
    ASSERT_EQ(backend->append_raw_event(user.id, "device_x", "17").value(), 3);
    push(user, device, {"op_a"});
    // Compared as text, since parsing the body would merge the repeated keys and hide the
    // difference.
    std::string body = pull(user, device, 0).body;
    // The two fields go in right after the opening brace. "{ }" has no members, so no comma
    // follows them and its blank stays before the closing brace; 17 is no object and passes
    // unchanged.
    EXPECT_TRUE(body.starts_with(R"({"events":[{"deviceId":"device_x","serverSeq":1,"entityId":7,"a":1,"a":2},)"
                                 R"({"deviceId":"device_x","serverSeq":2 },17,{"deviceId":)"))
        << body;
    // The raw events took sequences 1 to 3 from the same counter, so the pushed event has 4 and is
    // the first one after 3.
    EXPECT_EQ(pull(user, device, 3).json()["events"][0]["clientOpId"], "op_a");
}

TEST_F(SyncEndpointsTest, PullServesContiguousPagesOfTheConfiguredSize) {
    TestUser user = add_user("ada@example.test");
    TestDevice device = bootstrap(user);
    push(user, device, {"op_1", "op_2", "op_3", "op_4", "op_5"});
    // Set after the events are stored, so the size applies to later pulls of a running backend.
    ASSERT_TRUE(backend->set_page_size(2));

    EXPECT_EQ(pulled_seqs(user, device, 0), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(pulled_seqs(user, device, 2), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(pulled_seqs(user, device, 4), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(pulled_seqs(user, device, 5), (std::vector<std::int64_t>{}));
    // A page starts right after the given sequence and is not aligned to multiples of the size:
    // after 1 come 2 and 3.
    EXPECT_EQ(pulled_seqs(user, device, 1), (std::vector<std::int64_t>{2, 3}));
    // A negative position is accepted and reads from the beginning, as 0 does.
    EXPECT_EQ(pulled_seqs(user, device, -7), (std::vector<std::int64_t>{1, 2}));
    // The latest sequence is reported even when the page is empty, so a client can tell that it
    // has caught up.
    EXPECT_EQ(pull(user, device, 5).json()["latestServerSeq"], 5);
    // A page of size 0 could never move a client forward, so the setting is refused.
    EXPECT_FALSE(backend->set_page_size(0));
}

// Starts its backend two sequences short of running out, so a test can reach the end of the range
// with two events.
class LargeSequencesTest : public BackendTest {
protected:
    BackendOptions options() const override {
        BackendOptions options;
        // The numbers left are max - 1 and max itself; a third new event has none.
        options.first_server_seq = std::numeric_limits<std::int64_t>::max() - 1;
        return options;
    }
};

// Sequences past 2^53 travel exactly, and a vault whose sequences have run out
// refuses a push whole.
TEST_F(LargeSequencesTest, SequencesUseTheWholeSigned64BitRange) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    TestUser user = add_user("ada@example.test");
    TestDevice device = bootstrap(user);
    json acks = push(user, device, {"op_a", "op_b"})["acks"];
    // Read as a 64-bit integer because a double is exact only up to 2^53 and would round both
    // numbers to the same value.
    EXPECT_EQ(acks[0]["serverSeq"].get<std::int64_t>(), kMax - 1);
    EXPECT_EQ(acks[1]["serverSeq"].get<std::int64_t>(), kMax);
    EXPECT_EQ(pulled_seqs(user, device, kMax - 1), (std::vector<std::int64_t>{kMax}));

    // op_b is already held and op_c is new with no sequence left, so one push mixes an event that
    // could be answered with one that cannot.
    json events = {testing::event_json("op_b"), testing::event_json("op_c")};
    HttpReply refused =
        http->sync("sync-push", {{"vaultId", device.vault_id}, {"deviceId", device.device_id}, {"events", events}},
                   user.access_token);
    EXPECT_EQ(refused.status, 500);
    // Still the two events of the first push: nothing of the refused one was stored.
    EXPECT_EQ(backend->vault(user.id).value().events.size(), 2u);
    // A push of events already held still works.
    EXPECT_EQ(push(user, device, {"op_a"})["acks"][0]["serverSeq"].get<std::int64_t>(), kMax - 1);
}

TEST_F(SyncEndpointsTest, AckRecordsHowFarTheDeviceRead) {
    TestUser user = add_user("ada@example.test");
    TestDevice device = bootstrap(user);
    push(user, device, {"op_1", "op_2"});
    auto ack = [&](json seq) {
        return http->sync("sync-ack",
                          {{"deviceId", device.device_id}, {"serverSeq", seq}, {"vaultId", device.vault_id}},
                          user.access_token);
    };
    // A device that never acknowledged anything has no value, which is distinct from having
    // acknowledged 0.
    EXPECT_EQ(backend->vault(user.id).value().devices[0].acked_server_seq, std::nullopt);
    // 0 is a valid acknowledgement although no event has that sequence; it means nothing has been
    // read yet.
    HttpReply reply = ack(0);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{}");
    EXPECT_EQ(ack(2).status, 200);
    EXPECT_EQ(backend->vault(user.id).value().devices[0].acked_server_seq, 2);
    // The allowed range is 0 to the vault's latest sequence, here 2, so both 3 and -1 are refused.
    EXPECT_EQ(ack(3).status, 400);
    EXPECT_EQ(ack(-1).status, 400);
    // The refused acknowledgements left the earlier position in place.
    EXPECT_EQ(backend->vault(user.id).value().devices[0].acked_server_seq, 2);
}

TEST_F(SyncEndpointsTest, SnapshotIsKeptForSnapshotGetAndBootstrap) {
    TestUser user = add_user("ada@example.test");
    TestDevice device = bootstrap(user);
    json vault_and_device = {{"deviceId", device.device_id}, {"vaultId", device.vault_id}};
    // With no snapshot stored, the reply is an empty object, whereas bootstrap gives an explicit
    // null.
    EXPECT_EQ(http->sync("sync-snapshot-get", vault_and_device, user.access_token).body, "{}");

    SyncSnapshot snapshot = testing::snapshot_with(testing::asset_of("asset_1", "hello"));
    json put = vault_and_device;
    put["snapshot"] = sync_snapshot_to_json_value(snapshot);
    HttpReply stored = http->sync("sync-snapshot-put", put, user.access_token);
    EXPECT_EQ(stored.status, 200) << stored.body;

    json got = http->sync("sync-snapshot-get", vault_and_device, user.access_token).json();
    // Compared as records after reading, so key order and spacing in the JSON do not matter.
    EXPECT_EQ(deserialize_sync_snapshot_value(got["snapshot"]).value(), snapshot);
    // A null device id registers a further device, which also gets the snapshot: it belongs to the
    // vault and not to the device that stored it.
    HttpReply boot = http->sync("sync-bootstrap", {{"userId", user.id}, {"deviceId", nullptr}}, user.access_token);
    EXPECT_EQ(deserialize_sync_snapshot_value(boot.json()["latestSnapshot"]).value(), snapshot);

    // A snapshot the record reader refuses is not stored.
    json broken = put;
    // `broken` is a copy, so the valid request stays as it was. First a required key is missing,
    // then the whole snapshot is null.
    broken["snapshot"].erase("createdAt");
    EXPECT_EQ(http->sync("sync-snapshot-put", broken, user.access_token).status, 400);
    broken["snapshot"] = nullptr;
    EXPECT_EQ(http->sync("sync-snapshot-put", broken, user.access_token).status, 400);
    // Both refusals must leave the earlier snapshot untouched, neither cleared nor partly
    // replaced.
    EXPECT_EQ(backend->vault(user.id).value().snapshot, snapshot);
}

TEST_F(SyncEndpointsTest, AssetPutStoresOnlyBytesThatMatchTheRecord) {
    TestUser user = add_user("ada@example.test");
    TestDevice device = bootstrap(user);
    // The first three bytes, fb ff 20, split into the six-bit values 62, 63, 60 and 32, which are
    // "+", "/", "8" and "g". The blank also ends the \xff escape.
    const std::string bytes = "\xfb\xff hello";  // its Base64 holds "+" and "/"
    ItemAsset asset = testing::asset_of("asset_1", bytes);
    std::string canonical = encode_base64(bytes_of(bytes));
    ASSERT_EQ(canonical, "+/8gaGVsbG8=");

    auto put = [&](const ItemAsset& record, std::string text) {
        return http->sync("sync-asset-put",
                          {{"asset", testing::asset_json(record)},
                           {"bytesBase64", text},
                           {"deviceId", device.device_id},
                           {"vaultId", device.vault_id}},
                          user.access_token);
    };
    // Each altered record differs from the good one in a single field, so a refusal can only come
    // from that check.
    ItemAsset wrong_size = asset;
    wrong_size.size_bytes += 1;
    ItemAsset wrong_digest = asset;
    // As long as a real digest in hex, so it is refused for not matching the bytes rather than for
    // its length.
    wrong_digest.sha256 = std::string(64, '0');
    struct Case {
        const char* name;
        ItemAsset record;
        std::string text;
    };
    // The last four cases keep a correct record and vary only the text. Eight bytes need 12
    // characters with one "=". The final "8" is 60, binary 111100, whose two low bits are unused;
    // "9" is 61 and sets one of them, so a lenient decoder would yield the same bytes.
    const Case refused[] = {
        {"size", wrong_size, canonical},
        {"digest", wrong_digest, canonical},
        {"padding left off", asset, "+/8gaGVsbG8"},
        {"line break", asset, "+/8gaGVs\nbG8="},
        {"URL-safe letters", asset, "-_8gaGVsbG8="},
        {"trailing bits", asset, "+/8gaGVsbG9="},
    };
    for (const Case& c : refused) EXPECT_EQ(put(c.record, c.text).status, 400) << c.name;
    // Checked before the good upload, so that a refused asset kept by mistake would show up here.
    EXPECT_TRUE(backend->vault(user.id).value().assets.empty());

    EXPECT_EQ(put(asset, canonical).status, 200);
    auto get = [&](const ItemAsset& record) {
        return http->sync(
            "sync-asset-get",
            {{"asset", testing::asset_json(record)}, {"deviceId", device.device_id}, {"vaultId", device.vault_id}},
            user.access_token);
    };
    EXPECT_EQ(get(asset).json(), (json{{"bytesBase64", canonical}}));
    // An asset the vault does not hold is answered with an empty object, not an error status.
    EXPECT_EQ(get(testing::asset_of("asset_unknown", "x")).body, "{}");
    EXPECT_EQ(backend->vault(user.id).value().assets, std::vector<ItemAsset>{asset});
}

// Every endpoint checks the token first, then the body, then whose vault and
// device it names.
TEST_F(SyncEndpointsTest, RefusesBadTokensBodiesAndOtherUsersVaults) {
    TestUser user = add_user("ada@example.test");
    TestDevice device = bootstrap(user);
    TestUser other = add_user("eve@example.test");
    TestDevice other_device = bootstrap(other);
    TestUser revoked = add_user("rev@example.test");
    // Revoking and expiring happen after the tokens were handed out, so the requests below carry
    // tokens that once worked.
    backend->revoke_access_tokens(revoked.id);
    TestUser expired = add_user("exp@example.test");
    backend->expire_access_tokens(expired.id);

    // A fully valid request: the cases that send it vary only the token, the headers, the method
    // or the path.
    const std::string pull_body =
        json{{"vaultId", device.vault_id}, {"deviceId", device.device_id}, {"afterServerSeq", 0}}.dump();
    auto pull_with = [&](std::string body, std::string token) {
        // Captures copies, because the returned function runs in the loop below, long after this
        // call's parameters are gone.
        return [=, this] { return http->sync_text("sync-pull", body, token); };
    };
    auto with_header = [&](std::string name, std::string value) {
        return [=, this] {
            return http->send("POST", "/functions/v1/sync-pull", pull_body, "application/json", {{name, value}});
        };
    };
    struct Case {
        const char* name;
        std::function<HttpReply()> send;
        int status;
    };
    // The malformed bodies name a vault "v" that does not exist. Their 400 instead of 403 shows
    // that the body is checked before the vault is looked up.
    const Case cases[] = {
        {"no Authorization header",
         [&] { return http->send("POST", "/functions/v1/sync-pull", pull_body, "application/json"); }, 401},
        {"another scheme", with_header("Authorization", "Basic " + user.access_token), 401},
        {"unknown token", pull_with(pull_body, user.access_token + "x"), 401},
        {"revoked token", pull_with(pull_body, revoked.access_token), 401},
        {"expired token", pull_with(pull_body, expired.access_token), 401},
        {"another user's vault", pull_with(pull_body, other.access_token), 403},
        {"a device of another vault",
         pull_with(
             json{{"vaultId", device.vault_id}, {"deviceId", other_device.device_id}, {"afterServerSeq", 0}}.dump(),
             user.access_token),
         403},
        {"not JSON", pull_with("{", user.access_token), 400},
        {"key given twice",
         pull_with(R"({"vaultId":"v","vaultId":"v","deviceId":"d","afterServerSeq":0})", user.access_token), 400},
        {"fraction", pull_with(R"({"vaultId":"v","deviceId":"d","afterServerSeq":1.5})", user.access_token), 400},
        {"string for an integer",
         pull_with(R"({"vaultId":"v","deviceId":"d","afterServerSeq":"1"})", user.access_token), 400},
        {"missing key", pull_with(R"({"vaultId":"v","deviceId":"d"})", user.access_token), 400},
        {"trailing data", pull_with(pull_body + "{}", user.access_token), 400},
        {"GET",
         [&] {
             return http->get("/functions/v1/sync-pull", {{"Authorization", "Bearer " + user.access_token}});
         },
         405},
        {"text body",
         [&] {
             return http->send("POST", "/functions/v1/sync-pull", pull_body, "text/plain",
                               {{"Authorization", "Bearer " + user.access_token}});
         },
         415},
        {"unknown endpoint", [&] { return http->sync_text("sync-nothing", pull_body, user.access_token); }, 404},
    };
    for (const Case& c : cases) {
        HttpReply reply = c.send();
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        // Refusals of the method, content type or endpoint must carry the JSON error body as well,
        // so clients can read them all alike.
        EXPECT_TRUE(reply.json().contains("error")) << c.name << ": " << reply.body;
    }
    // The same body with the owner's token is accepted, so the refusals above come from what each
    // case changed.
    EXPECT_EQ(pull_with(pull_body, user.access_token)().status, 200);
    // Tokens issued after a revocation work.
    TestUser again{revoked.id, revoked.email, revoked.password,
                   backend->sign_in(revoked.email, revoked.password).value().access_token, ""};
    // The revocation struck the old tokens and not the account: a new sign-in gives one that is
    // accepted.
    EXPECT_EQ(http->sync("sync-bootstrap", {{"userId", again.id}, {"deviceId", nullptr}}, again.access_token).status,
              200);
}

}  // namespace
}  // namespace marlinde::sync_backend
