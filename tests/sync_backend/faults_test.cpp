// Each fault switch once, through plain HTTP: what the reply becomes, what
// the request still changed, and how long a fault stays armed.
#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "core/assets/base64.hpp"
#include "core/json/json_text.hpp"
#include "core/testing/eventually.hpp"
#include "sync_backend/encoding.hpp"
#include "sync_backend/testing/backend_fixture.hpp"

namespace marlinde::sync_backend {
namespace {

using nlohmann::json;
using testing::BackendTest;
using testing::HttpReply;
using testing::TestDevice;
using testing::TestUser;

// Gives every test one signed-up user with a bootstrapped device and an empty vault. Faults are
// armed on the backend object directly, while the requests that meet them go over HTTP.
class FaultsTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        user = add_user("ada@example.test");
        device = bootstrap(user);
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
    // is marked as failed.
    void arm(Fault fault) { ASSERT_TRUE(backend->add_fault(std::move(fault))); }
    // Returns the whole reply and does not parse it, since many faults leave a body that is not
    // JSON.
    HttpReply push_raw(const std::vector<std::string>& op_ids) {
        json events = json::array();
        for (const std::string& id : op_ids) events.push_back(testing::event_json(id));
        return http->sync("sync-push",
                          {{"vaultId", device.vault_id}, {"deviceId", device.device_id}, {"events", events}},
                          user.access_token);
    }
    HttpReply get_asset(const ItemAsset& asset) {
        return http->sync(
            "sync-asset-get",
            {{"asset", testing::asset_json(asset)}, {"deviceId", device.device_id}, {"vaultId", device.vault_id}},
            user.access_token);
    }
    // Fails at once on a refused upload, so that a later difference in the asset's text is not
    // blamed on a fault.
    void put_asset(const ItemAsset& asset, std::string_view bytes) {
        HttpReply reply = http->sync("sync-asset-put",
                                     {{"asset", testing::asset_json(asset)},
                                      {"bytesBase64", encode_base64(bytes_of(bytes))},
                                      {"deviceId", device.device_id},
                                      {"vaultId", device.vault_id}},
                                     user.access_token);
        ASSERT_EQ(reply.status, 200) << reply.body;
    }
    // Reads the vault from the backend object and not through a pull, so an armed fault can
    // neither alter the count nor be used up by it.
    std::size_t stored_events() { return backend->vault(user.id).value().events.size(); }

    TestUser user;
    TestDevice device;
};

TEST_F(FaultsTest, StatusFaultAnswersInsteadOfTheEndpointOnce) {
    // `content_type` is compared as a prefix, which allows for parameters such as a charset after
    // it.
    struct Case {
        int status;
        std::string body;
        std::string content_type;
    };
    // The bodies that are JSON must be labelled as JSON, and the others, the empty one included,
    // as plain text. 599 is the highest status that can be armed.
    const Case cases[] = {
        {401, "expired", "text/plain"}, {403, R"({"error":"forbidden"})", "application/json"},
        {429, "", "text/plain"},        {503, R"({"error":"busy"})", "application/json"},
        {599, "odd", "text/plain"},
    };
    for (const Case& c : cases) {
        arm(Fault{.route = "sync-push", .kind = FaultKind::Status, .status = c.status, .body = c.body});
        HttpReply reply = push_raw({"op_" + std::to_string(c.status)});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_TRUE(reply.content_type.starts_with(c.content_type)) << reply.content_type;
        // Zero after every round: the fault answers in place of the endpoint, so none of these
        // pushes is carried out.
        EXPECT_EQ(stored_events(), 0u) << c.status;
    }
    // Each fault above was armed for one request and is used up, so this push reaches the endpoint
    // and stores the first event.
    EXPECT_EQ(push_raw({"op_after"}).status, 200);
    EXPECT_EQ(stored_events(), 1u);
}

TEST_F(FaultsTest, AFaultHoldsForItsCountAndOnlyForItsRoutes) {
    // "token" stands for every grant, and the two uses are shared between them: one goes to a
    // refresh, the other to a password sign-in.
    arm(Fault{.route = "token", .kind = FaultKind::Status, .status = 503, .body = "down", .times = 2});
    auto refresh = [&] {
        return http->auth("token?grant_type=refresh_token", {{"refresh_token", user.refresh_token}},
                          backend->client_key());
    };
    EXPECT_EQ(pull(user, device, 0).status, 200);  // another route: not taken
    EXPECT_EQ(refresh().status, 503);
    EXPECT_EQ(http->auth("token?grant_type=password", {{"email", user.email}, {"password", user.password}},
                         backend->client_key())
                  .status,
              503);
    // The third token request passes. The refresh token still works because the faulted refresh
    // was answered without being carried out.
    EXPECT_EQ(refresh().status, 200);

    arm(Fault{.route = "*", .kind = FaultKind::Status, .status = 500, .times = 0});  // until cleared
    // Three in a row, where a count of 1 would have let the second pull through; clear_faults() is
    // what ends it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pull(user, device, 0).status, 500);
    backend->clear_faults();
    EXPECT_EQ(pull(user, device, 0).status, 200);
}

TEST_F(FaultsTest, ArmingRefusesFaultsThatCannotApply) {
    // One refusal per rule: two kinds bound to another endpoint, an unknown route, a status just
    // above 599 and a negative count.
    EXPECT_FALSE(backend->add_fault(Fault{.route = "sync-pull", .kind = FaultKind::PartialAcks}));
    EXPECT_FALSE(backend->add_fault(Fault{.route = "sync-push", .kind = FaultKind::MissingAsset}));
    EXPECT_FALSE(backend->add_fault(Fault{.route = "sync-nothing", .kind = FaultKind::EmptyBody}));
    EXPECT_FALSE(backend->add_fault(Fault{.route = "sync-push", .kind = FaultKind::Status, .status = 600}));
    EXPECT_FALSE(backend->add_fault(Fault{.route = "sync-push", .kind = FaultKind::Status, .times = -1}));
    EXPECT_TRUE(backend->add_fault(Fault{.kind = FaultKind::NoProgress}));  // takes its endpoint
}

// The request is carried out and only its reply is spoiled, as when a reply
// is lost: a retried push is answered with the same sequences.
TEST_F(FaultsTest, EmptyBodyAndTrailingDataSpoilAReplyAfterTheWorkIsDone) {
    arm(Fault{.route = "sync-push", .kind = FaultKind::EmptyBody});
    HttpReply empty = push_raw({"op_a"});
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
    EXPECT_EQ(stored_events(), 1u);

    // The same operation again: it is answered with sequence 1, as the first time, and the count
    // of stored events stays at 1.
    arm(Fault{.route = "sync-push", .kind = FaultKind::TrailingData});
    HttpReply trailing = push_raw({"op_a"});
    EXPECT_EQ(trailing.status, 200);
    const std::string acks = R"({"acks":[{"clientOpId":"op_a","serverSeq":1}]})";
    // The correct reply comes first, unchanged, with more text after it. A client that stops
    // reading at the closing brace would miss the fault, while the strict parser below refuses the
    // whole.
    ASSERT_TRUE(trailing.body.starts_with(acks)) << trailing.body;
    EXPECT_GT(trailing.body.size(), acks.size());
    EXPECT_FALSE(marlinde::json::parse_json(trailing.body));
    EXPECT_EQ(stored_events(), 1u);
}

TEST_F(FaultsTest, PartialAcksStoreEveryEventButAcknowledgeSome) {
    // No count given, so all but the last are acknowledged: 2 of 3.
    arm(Fault{.kind = FaultKind::PartialAcks});
    EXPECT_EQ(push_raw({"op_1", "op_2", "op_3"}).json()["acks"].size(), 2u);
    arm(Fault{.kind = FaultKind::PartialAcks, .acks_kept = 1});
    // Sequences 1 to 3 went to the first push, so op_4 gets 4. op_5 is stored as 5, but its
    // acknowledgement is held back.
    EXPECT_EQ(push_raw({"op_4", "op_5"}).json()["acks"], (json{{{"clientOpId", "op_4"}, {"serverSeq", 4}}}));
    EXPECT_EQ(stored_events(), 5u);
    // The next push of the unacknowledged ones is answered with their sequences.
    EXPECT_EQ(push_raw({"op_3", "op_5"}).json()["acks"],
              (json{{{"clientOpId", "op_3"}, {"serverSeq", 3}}, {{"clientOpId", "op_5"}, {"serverSeq", 5}}}));
}

TEST_F(FaultsTest, NoProgressPageHoldsOnlyEventsAtOrBelowTheCursor) {
    push_raw({"op_1", "op_2", "op_3", "op_4"});
    // Pages of two keep the expected lists short and make it visible which end of the log a page
    // is taken from.
    ASSERT_TRUE(backend->set_page_size(2));
    arm(Fault{.kind = FaultKind::NoProgress, .times = 2});
    // The page ends at the cursor: of the events up to 3, the last two are sent.
    EXPECT_EQ(pulled_seqs(user, device, 3), (std::vector<std::int64_t>{2, 3}));
    // Before the first event there is nothing to resend: the next page comes
    // with its sequences set back to the cursor.
    EXPECT_EQ(pulled_seqs(user, device, 0), (std::vector<std::int64_t>{0, 0}));
    // Both uses are spent, so the same cursor of 3 now yields the one event after it.
    EXPECT_EQ(pulled_seqs(user, device, 3), (std::vector<std::int64_t>{4}));
}

TEST_F(FaultsTest, RewindServesAPageThatStartsBeforeTheCursor) {
    push_raw({"op_1", "op_2", "op_3", "op_4", "op_5"});
    ASSERT_TRUE(backend->set_page_size(2));
    // With a rewind of 2, the page starts after cursor minus 2. Cursor 4 gives the events after 2,
    // which are 3 and 4; cursor 3 gives 2 and 3. For cursor 1 the start would fall below zero, so
    // the page begins with the first event.
    arm(Fault{.kind = FaultKind::Rewind, .times = 3, .rewind = 2});
    EXPECT_EQ(pulled_seqs(user, device, 4), (std::vector<std::int64_t>{3, 4}));  // sent before, all of it
    EXPECT_EQ(pulled_seqs(user, device, 3), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(pulled_seqs(user, device, 1), (std::vector<std::int64_t>{1, 2}));  // never before the first
    // The fourth pull meets no fault and starts after its cursor, with 4 and 5.
    EXPECT_EQ(pulled_seqs(user, device, 3), (std::vector<std::int64_t>{4, 5}));
    // Without a rewind the value is 0, which would serve the normal page, so it is refused.
    EXPECT_FALSE(backend->add_fault(Fault{.kind = FaultKind::Rewind}));
}

TEST_F(FaultsTest, HoldKeepsTheReplyOfADoneRequestUntilReleased) {
    arm(Fault{.route = "sync-push", .kind = FaultKind::Hold});
    // Needs a thread of its own, because the call does not return until the reply is released.
    auto held = std::async(std::launch::async, [&] { return push_raw({"op_1"}); });
    // Waiting for the hold to be reported avoids a race: a release sent before the request arrived
    // would free nothing, and held.get() would then block.
    ASSERT_TRUE(marlinde::testing::eventually([&] { return backend->held("sync-push") == 1; }));
    EXPECT_EQ(stored_events(), 1u) << "carried out before it is held";
    // A wait of zero only asks whether the reply is there already.
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    backend->release_held();
    EXPECT_EQ(held.get().status, 200);
    EXPECT_EQ(backend->held("sync-push"), 0u);

    // Stopping the server ends a hold too.
    arm(Fault{.route = "sync-pull", .kind = FaultKind::Hold});
    auto stopped = std::async(std::launch::async, [&] { return pull(user, device, 0); });
    ASSERT_TRUE(marlinde::testing::eventually([&] { return backend->held("sync-pull") == 1; }));
    // Destroys the backend with a reply still held. The result of the pull is not checked; what
    // matters is that get() returns at all.
    backend.reset();
    stopped.get();
}

TEST_F(FaultsTest, AssetFaultsHideTheFileOrSpoilItsBase64) {
    // Five bytes need padding in Base64 and three do not. Both are used because a text without "="
    // has no padding to spoil and needs another way to become non-canonical.
    ItemAsset padded = testing::asset_of("asset_padded", "hello");  // "aGVsbG8="
    ItemAsset unpadded = testing::asset_of("asset_whole", "abc");   // "YWJj"
    put_asset(padded, "hello");
    put_asset(unpadded, "abc");

    arm(Fault{.kind = FaultKind::MissingAsset});
    // A missing file is an empty object, not an error status. The next request gets the real text,
    // so the stored file was not touched.
    EXPECT_EQ(get_asset(padded).body, "{}");
    EXPECT_EQ(get_asset(padded).json()["bytesBase64"], "aGVsbG8=");

    // Two uses, one for each asset in the loop.
    arm(Fault{.kind = FaultKind::NonCanonicalBase64, .times = 2});
    for (const ItemAsset& asset : {padded, unpadded}) {
        std::string text = get_asset(asset).json()["bytesBase64"];
        // The strict decoder must refuse the text, and the check below makes sure it really
        // differs from the correct form.
        EXPECT_FALSE(decode_base64_strict(text)) << text;
        EXPECT_NE(text, encode_base64(bytes_of(asset.id == padded.id ? "hello" : "abc")));
    }
}

TEST_F(FaultsTest, SlowReplyWaitsButNeverHoldsUpStopping) {
    using namespace std::chrono;
    arm(Fault{.route = "sync-pull", .kind = FaultKind::Slow, .delay = milliseconds(300)});
    auto started = steady_clock::now();
    EXPECT_EQ(pull(user, device, 0).status, 200);
    EXPECT_GE(steady_clock::now() - started, milliseconds(300));

    // The delay is far longer than the test may take, so the test can finish in time only if
    // stopping cuts the wait short.
    arm(Fault{.route = "sync-pull", .kind = FaultKind::Slow, .delay = minutes(10)});
    auto waiting = std::async(std::launch::async, [&] { return pull(user, device, 0); });
    // Still waiting after 200 ms, which gives the request time to reach the server before it is
    // stopped.
    EXPECT_EQ(waiting.wait_for(milliseconds(200)), std::future_status::timeout);
    started = steady_clock::now();
    backend.reset();
    // A wide limit, so that a slow machine does not fail the test, yet well under the ten minutes.
    EXPECT_LT(steady_clock::now() - started, minutes(2));  // long before the reply's ten minutes
    waiting.get();
}

TEST_F(FaultsTest, RequestLogNamesEachRequestAndHidesItsSecrets) {
    // Drops the requests made during SetUp, so that the log holds exactly the three below.
    backend->clear_requests();
    arm(Fault{.route = "sync-pull", .kind = FaultKind::EmptyBody});
    pull(user, device, 0);
    http->auth("token?grant_type=password", {{"email", user.email}, {"password", user.password}}, "wrong-key");
    http->get("/favicon.ico");

    std::vector<RequestRecord> log = backend->requests();
    ASSERT_EQ(log.size(), 3u);
    // The status stays 200 and the response size is 0, as the fault emptied the body only. The
    // request size is compared with itself and checked to be above zero afterwards.
    EXPECT_EQ(log[0], (RequestRecord{"POST", "/functions/v1/sync-pull", "sync-pull", 200, log[0].request_bytes, 0, true,
                                     "empty_body"}));
    EXPECT_GT(log[0].request_bytes, 0u);
    // The key was wrong, yet the record shows that an authorization was sent: the flag tells of
    // its presence, not of its being accepted.
    EXPECT_EQ(log[1], (RequestRecord{"POST", "/auth/v1/token", "token:password", 401, log[1].request_bytes,
                                     log[1].response_bytes, true, ""}));
    // A path that is no endpoint is logged too, with an empty route name.
    EXPECT_EQ(log[2], (RequestRecord{"GET", "/favicon.ico", "", 404, 0, log[2].response_bytes, false, ""}));

    // The password was in the body of the second request and the access token went with the first,
    // so either would appear here if bodies or headers were logged.
    std::string shown = request_log_json(log);
    for (const std::string& secret : {user.access_token, user.password, user.refresh_token})
        EXPECT_EQ(shown.find(secret), std::string::npos);
}

}  // namespace
}  // namespace marlinde::sync_backend
