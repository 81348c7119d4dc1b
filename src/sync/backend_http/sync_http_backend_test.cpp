/*
 * Drives the HTTP backend over a fake transport and checks both directions: the exact request
 * sent, and the result or error made from a scripted reply. Each test gets a backend from make,
 * scripts the next reply through the fake pointer, then calls an operation. Errors are compared by
 * message, cause chain and kind, because later steps decide from these whether the user is signed
 * out or offline.
 */
#include "sync/backend_http/sync_http_backend.hpp"

#include <gtest/gtest.h>

#include "net/testing/fake_http_transport.hpp"

namespace marlinde::sync {
namespace {

using net::testing::FakeHttpTransport;

// Shares one pointer to the transport of the backend made last; a test that makes a second backend
// can no longer script the first through it.
class SyncHttpBackendTest : public ::testing::Test {
protected:
    // No transport factory is passed, so backends made here have only their one client.
    SyncHttpBackend make(std::string base = "http://127.0.0.1:9/functions/v1") {
        auto transport = std::make_unique<FakeHttpTransport>();
        // Taken before the move below, which leaves the unique_ptr null. The client then owns the
        // transport, so the pointer is good only while the backend lives.
        fake = transport.get();
        return SyncHttpBackend(std::move(base), "token-1", sync_http_client_over(std::move(transport)));
    }
    FakeHttpTransport* fake = nullptr;
};

ItemAsset asset() {
    ItemAsset a;
    a.id = "asset_1";
    return a;
}

// A base URL with no, one or two trailing slashes must give the same endpoint URL, with exactly
// one slash before the endpoint name.
TEST_F(SyncHttpBackendTest, PostsOneJsonRequestWithTheBearerToken) {
    for (const char* base :
         {"http://127.0.0.1:9/functions/v1", "http://127.0.0.1:9/functions/v1/", "http://127.0.0.1:9/functions/v1//"}) {
        auto backend = make(base);
        fake->reply(200, "{}");
        ASSERT_TRUE(backend.ack("v", "d", 0));
        // Each round has a new fake, so index 0 is this round's request; at() throws if nothing
        // was sent.
        auto sent = fake->requests().at(0);
        EXPECT_EQ(sent.url, "http://127.0.0.1:9/functions/v1/sync-ack");
        EXPECT_EQ(sent.method, net::HttpMethod::Post);
        EXPECT_EQ(sent.headers, (std::vector<net::HttpHeader>{{"Authorization", "Bearer token-1"},
                                                              {"Content-Type", "application/json"}}));
        // Keys stand in byte order, deviceId, serverSeq, vaultId, whatever order the arguments
        // have. An exact text comparison depends on that.
        EXPECT_EQ(sent.body, R"({"deviceId":"d","serverSeq":0,"vaultId":"v"})");
        EXPECT_EQ(sent.limits.connect, std::chrono::seconds(8));
        EXPECT_EQ(sent.limits.head, std::chrono::seconds(45));
        EXPECT_EQ(sent.limits.body, std::chrono::seconds(45));
        EXPECT_EQ(sent.limits.max_body_bytes, net::max_sync_reply_bytes);
    }
}

TEST_F(SyncHttpBackendTest, StatusRepliesAndTheUnauthorizedFlag) {
    struct Case {
        int status;
        std::string body;
        std::string message;
        bool unauthorized;
    };
    // The flag follows the status and not the reply: 403 and 500 quote the marker word in their
    // bodies and stay false, while 401 sets it and puts the marker in front. An empty body still
    // leaves the colon and space, and 599 has no standard reason phrase.
    const Case cases[] = {
        {401, "expired", "sync_unauthorized: sync endpoint sync-ack returned 401 Unauthorized: expired", true},
        {403, "sync_unauthorized", "sync endpoint sync-ack returned 403 Forbidden: sync_unauthorized", false},
        {500, "sync_unauthorized", "sync endpoint sync-ack returned 500 Internal Server Error: sync_unauthorized",
         false},
        {503, "", "sync endpoint sync-ack returned 503 Service Unavailable: ", false},
        {599, "x", "sync endpoint sync-ack returned 599 <unknown status code>: x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto backend = make();
        fake->reply(c.status, c.body);
        auto failed = backend.ack("v", "d", 1);
        ASSERT_FALSE(failed);
        // The chain holds a single message, so a status failure has no cause beneath it.
        EXPECT_EQ(failed.error().chain(), std::vector<std::string>{c.message});
        EXPECT_EQ(is_sync_unauthorized_error(failed.error()), c.unauthorized);
        // Wrapped by the pass, the flag survives.
        EXPECT_EQ(is_sync_unauthorized_error(Error("download sync asset asset_1", failed.error())), c.unauthorized);
    }
    // An error without a kind falls back to the marker in any message of its chain.
    EXPECT_TRUE(is_sync_unauthorized_error(Error("outer", Error("sync_unauthorized: sync endpoint x returned 401"))));
    EXPECT_FALSE(is_sync_unauthorized_error(Error("outer", Error("inner"))));
}

// The status outweighs the failure to read the body. "connection reset" must not reach the
// message, since classify_sync_error_text would then take a rejected token for an offline device.
TEST_F(SyncHttpBackendTest, AnUnreadableErrorBodyLeavesAnEmptyText) {
    auto backend = make();
    fake->fail_body(401, Error("connection reset"));
    auto failed = backend.pull_events({"v", "d", 0});
    EXPECT_EQ(failed.error().chain(),
              std::vector<std::string>{"sync_unauthorized: sync endpoint sync-pull returned 401 Unauthorized: "});
}

TEST_F(SyncHttpBackendTest, TransportFailuresAndUnreadableReplies) {
    auto backend = make();
    fake->fail();
    auto offline = backend.pull_events({"v", "d", 0});
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().message(), "call sync endpoint sync-pull");
    EXPECT_TRUE(offline.error().is(ErrorKind::Offline));
    // The low-level reason has to stay in the joined text: record_sync_outcome picks the offline
    // state by phrases such as this one, not by the error kind.
    EXPECT_NE(offline.error().joined().find("connection refused"), std::string::npos);

    struct Case {
        const char* endpoint;
        std::string body;
        std::function<Result<void>(SyncHttpBackend&)> call;
    };
    const ItemAsset a = asset();
    SyncSnapshot snapshot;
    const std::uint8_t raw[] = {1, 2, 3};
    // Every reply here has status 200, so only decoding can fail: an empty body is no JSON value,
    // "{} x" has text after the value, and the bootstrap and push replies lack what their decoders
    // need. The lambdas with TRY drop the typed value so that all cases share one signature.
    const Case cases[] = {
        {"sync-ack", "", [](SyncHttpBackend& b) { return b.ack("v", "d", 1); }},
        {"sync-asset-put", "", [&](SyncHttpBackend& b) { return b.upload_asset("v", "d", a, raw); }},
        {"sync-snapshot-put", "", [&](SyncHttpBackend& b) { return b.upload_snapshot("v", "d", snapshot); }},
        {"sync-snapshot-put", "{} x", [&](SyncHttpBackend& b) { return b.upload_snapshot("v", "d", snapshot); }},
        {"sync-pull", "",
         [](SyncHttpBackend& b) -> Result<void> {
             TRY(b.pull_events({"v", "d", 0}));
             return ok();
         }},
        {"sync-bootstrap", R"({"vaultId":"v","deviceId":"d"})",
         [](SyncHttpBackend& b) -> Result<void> {
             TRY(b.bootstrap({"u", std::nullopt}));
             return ok();
         }},
        {"sync-push", "{}",
         [](SyncHttpBackend& b) -> Result<void> {
             TRY(b.push_events({"v", "d", {}}));
             return ok();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.endpoint) + " <" + c.body + ">");
        // A backend per case keeps one case's requests and replies out of the next; make also
        // points fake at the new transport.
        auto fresh = make();
        fake->reply(200, c.body);
        auto failed = c.call(fresh);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message(), std::string("decode sync endpoint ") + c.endpoint);
        EXPECT_TRUE(failed.error().has_cause());
    }
    auto decoded = make();
    fake->reply(200, R"({"vaultId":"v","deviceId":"d"})");
    // The joined text names the missing member, which tells a maintainer what the server left out.
    EXPECT_NE(decoded.bootstrap({"u", std::nullopt}).error().joined().find("latestServerSeq"), std::string::npos);
}

// Acknowledgements and snapshot uploads only need the reply to parse, so even null passes. The
// empty body in the test above is where this tolerance ends.
TEST_F(SyncHttpBackendTest, RepliesWhoseContentIsNotUsedMayBeAnyJson) {
    for (const char* body : {"{}", "[]", "true", "null"}) {
        auto backend = make();
        fake->reply(200, body);
        EXPECT_TRUE(backend.ack("v", "d", 1)) << body;
        fake->reply(200, body);
        EXPECT_TRUE(backend.upload_snapshot("v", "d", SyncSnapshot{})) << body;
    }
    auto backend = make();
    fake->reply(200, R"({"bytesBase64":"AQID"})");
    auto bytes = backend.download_asset("v", "d", asset());
    // Two layers are checked: the Result, then the optional inside it, which is empty when the
    // server holds no file.
    ASSERT_TRUE(bytes && *bytes);
    EXPECT_EQ(**bytes, (Bytes{1, 2, 3}));
    // The asset comes first because its key sorts before deviceId and vaultId.
    EXPECT_TRUE(fake->requests().back().body.starts_with(R"({"asset":{)"));
    fake->reply(200, "{}");
    // The star unwraps the Result, so this expects a successful call that found no snapshot, not
    // an error.
    EXPECT_FALSE(*backend.download_snapshot("v", "d"));
}

}  // namespace
}  // namespace marlinde::sync
