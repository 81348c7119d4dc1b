// The control routes over HTTP: the same controls as the C++ calls, refused
// without the secret.
#include <string>

#include <gtest/gtest.h>

#include "sync_backend/encoding.hpp"
#include "sync_backend/testing/backend_fixture.hpp"

namespace marlinde::sync_backend {
namespace {

using nlohmann::json;
using testing::BackendTest;
using testing::HttpReply;
using testing::TestDevice;
using testing::TestUser;

constexpr std::string_view kSecret = "control-secret-for-tests";

// Starts the backend with a control secret and wraps the HTTP calls that carry it. Tests set state
// up through the routes and check it through `backend` directly, or the other way round, so that a
// route is not judged only by its own replies.
class ControlRoutesTest : public BackendTest {
protected:
    // Without this override no secret would be configured, and every control request would get a
    // 404.
    BackendOptions options() const override {
        BackendOptions options;
        options.control_secret = std::string(kSecret);
        return options;
    }
    // Sends the right secret each time; tests of a wrong one call http->control themselves. The
    // null default is for routes that read no body.
    HttpReply control(std::string_view method, std::string_view path, const json& body = nullptr) {
        return http->control(method, path, body, kSecret);
    }
    // Uses EXPECT because ASSERT macros need a function returning void. The password has to stay
    // the one signed_in uses.
    json created_user(std::string_view email) {
        HttpReply reply = control("POST", "/users", {{"email", email}, {"password", "secret-1"}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json();
    }
    // value() with a default gives empty strings when a member is absent, so a refused sign-in
    // shows up as empty tokens in the test and not as an exception here.
    TestUser signed_in(std::string_view email) {
        json session = control("POST", "/sessions", {{"email", email}, {"password", "secret-1"}}).json();
        return TestUser{session.value("userId", ""), std::string(email), "secret-1", session.value("accessToken", ""),
                        session.value("refreshToken", "")};
    }
};

TEST_F(ControlRoutesTest, RefusedWithoutTheSecretAndAbsentWithoutOne) {
    EXPECT_EQ(http->control("GET", "/requests", nullptr, "").status, 403);
    // The right secret less its last letter: 23 characters against 24. Every character compared is
    // equal, so only the length check in same_secret can refuse it.
    EXPECT_EQ(http->control("GET", "/requests", nullptr, "control-secret-for-test").status, 403);
    EXPECT_EQ(http->get("/_control/requests").status, 403);
    EXPECT_EQ(http->control("POST", "/users", {{"email", "a@example.test"}, {"password", "secret-1"}}, "x").status,
              403);
    // The refused POST above must also have had no effect, which its status alone would not show.
    EXPECT_FALSE(backend->user_id_of("a@example.test"));
    // With the right secret, an unknown path and a known path with the wrong method both reach the
    // route table and give 404.
    EXPECT_EQ(control("GET", "/nothing").status, 404);
    EXPECT_EQ(control("PUT", "/users").status, 404);

    // A second backend with default options has no control secret, so the same request that got
    // 403 above gets 404 here.
    auto plain = TestBackend::start().value();
    EXPECT_EQ(testing::HttpClient(plain->port()).control("GET", "/requests", nullptr, "").status, 404);
}

TEST_F(ControlRoutesTest, UsersSessionsAndTokenControls) {
    std::string user_id = created_user("ada@example.test")["userId"];
    EXPECT_EQ(backend->user_id_of("ada@example.test"), user_id);
    // Two different refusals with the same status: first the address is taken, then the body lacks
    // its required password.
    EXPECT_EQ(control("POST", "/users", {{"email", "ada@example.test"}, {"password", "secret-1"}}).status, 400);
    EXPECT_EQ(control("POST", "/users", {{"email", "ada@example.test"}}).status, 400);

    TestUser user = signed_in("ada@example.test");
    EXPECT_EQ(user.id, user_id);
    TestDevice device = bootstrap(user);
    EXPECT_EQ(pull(user, device, 0).status, 200);
    // Revoking only access tokens blocks the pull but leaves the refresh token usable, which the
    // refresh below depends on.
    EXPECT_EQ(control("POST", "/tokens/revoke", {{"userId", user.id}, {"tokens", "access"}}).status, 200);
    EXPECT_EQ(pull(user, device, 0).status, 401);
    auto refresh = [&](const std::string& token) {
        return http->auth("token?grant_type=refresh_token", {{"refresh_token", token}}, backend->client_key());
    };
    HttpReply refreshed = refresh(user.refresh_token);
    ASSERT_EQ(refreshed.status, 200);
    // Later pulls have to carry the new token, as the old one stays revoked.
    user.access_token = refreshed.json()["access_token"];
    EXPECT_EQ(pull(user, device, 0).status, 200);

    // Expiry is tried on the renewed token, which the pull just before showed to be working; the
    // 401 can come only from this call.
    EXPECT_EQ(control("POST", "/tokens/expire", {{"userId", user.id}}).status, 200);
    EXPECT_EQ(pull(user, device, 0).status, 401);
    // No `tokens` member, so the default applies. The refresh token issued last must now fail too,
    // which "access" alone would not cause.
    EXPECT_EQ(control("POST", "/tokens/revoke", {{"userId", user.id}}).status, 200);  // all
    EXPECT_EQ(refresh(refreshed.json()["refresh_token"]).status, 400);
    EXPECT_EQ(control("POST", "/tokens/revoke", {{"userId", user.id}, {"tokens", "some"}}).status, 400);

    // PKCE asks for at least 43 characters; this has 54. Only its challenge goes to the authorize
    // route, and the verifier itself first appears in the exchange.
    const std::string verifier = "verifier-of-at-least-forty-three-characters-0123456789";
    json code =
        control("POST", "/authorize", {{"userId", user.id}, {"codeChallenge", pkce_challenge(verifier)}}).json();
    HttpReply exchanged = http->auth("token?grant_type=pkce",
                                     {{"auth_code", code["code"]}, {"code_verifier", verifier}}, backend->client_key());
    EXPECT_EQ(exchanged.status, 200) << exchanged.body;
    // An unknown user is refused when the code is requested, not later at the exchange.
    EXPECT_EQ(control("POST", "/authorize", {{"userId", "nobody"}, {"codeChallenge", "c"}}).status, 400);
}

TEST_F(ControlRoutesTest, ConfirmingAnAddressLetsItSignIn) {
    EXPECT_EQ(control("POST", "/users", {{"email", "new@example.test"}, {"password", "secret-1"}, {"confirmed", false}})
                  .status,
              200);
    // The same credentials are refused here and accepted after the confirmation, so nothing but
    // the confirmation can account for the change.
    EXPECT_EQ(control("POST", "/sessions", {{"email", "new@example.test"}, {"password", "secret-1"}}).status, 400);
    EXPECT_EQ(control("POST", "/users/confirm", {{"email", "new@example.test"}}).status, 200);
    EXPECT_EQ(control("POST", "/sessions", {{"email", "new@example.test"}, {"password", "secret-1"}}).status, 200);
    EXPECT_EQ(control("POST", "/users/confirm", {{"email", "nobody@example.test"}}).status, 400);
}

TEST_F(ControlRoutesTest, FaultsPageSizeRequestLogAndVaultState) {
    created_user("ada@example.test");
    TestUser user = signed_in("ada@example.test");
    TestDevice device = bootstrap(user);
    // Takes server sequences 1 and 2; the op_3 pushed further down becomes 3.
    push(user, device, {"op_1", "op_2"});

    EXPECT_EQ(control("POST", "/page-size", {{"pageSize", 1}}).status, 200);
    // Two events are stored, but a page of one stops after sequence 1.
    EXPECT_EQ(pulled_seqs(user, device, 0), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(control("POST", "/page-size", {{"pageSize", 0}}).status, 400);

    EXPECT_EQ(
        control("POST", "/faults", {{"kind", "status"}, {"route", "sync-pull"}, {"status", 429}, {"body", "later"}})
            .status,
        200);
    HttpReply limited = pull(user, device, 0);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.body, "later");
    // Zero must arrive as a real count: were it treated as unset, all acknowledgements but the
    // last would be kept. For this single event both give an empty list; the event is stored all
    // the same.
    EXPECT_EQ(control("POST", "/faults", {{"kind", "partial_acks"}, {"acksKept", 0}}).status, 200);
    EXPECT_EQ(push(user, device, {"op_3"})["acks"], json::array());
    // With a count of 0 this fault would slow every later pull; the DELETE below disarms it before
    // a pull can meet it.
    EXPECT_EQ(
        control("POST", "/faults", {{"kind", "slow"}, {"route", "sync-pull"}, {"delayMs", 1}, {"times", 0}}).status,
        200);
    EXPECT_EQ(control("DELETE", "/faults").status, 200);
    // The five are the bootstrap, the push of two events, the pull of one page, the pull answered
    // with 429 and the push of op_3.
    EXPECT_EQ(backend->requests().size(), 5u);  // control requests are not logged
    // Each body fails a different check: an unknown kind, a kind bound to sync-pull armed on
    // sync-push, and a negative delay.
    for (json bad : {json{{"kind", "sideways"}}, json{{"kind", "no_progress"}, {"route", "sync-push"}},
                     json{{"kind", "slow"}, {"delayMs", -1}}})
        EXPECT_EQ(control("POST", "/faults", bad).status, 400) << bad;

    json log = control("GET", "/requests").json();
    ASSERT_EQ(log["requests"].size(), 5u);
    // Index 3 is the pull that met the status fault. Its 5 response bytes are the body "later";
    // requestBytes is compared with itself, because its exact size is not the point here.
    EXPECT_EQ(log["requests"][3], (json{{"method", "POST"},
                                        {"path", "/functions/v1/sync-pull"},
                                        {"route", "sync-pull"},
                                        {"status", 429},
                                        {"requestBytes", log["requests"][3]["requestBytes"]},
                                        {"responseBytes", 5},
                                        {"authorization", true},
                                        {"fault", "status"}}));
    // The log records that an authorization was sent, not its text.
    EXPECT_EQ(log.dump().find(user.access_token), std::string::npos);
    EXPECT_EQ(control("DELETE", "/requests").status, 200);
    EXPECT_EQ(control("GET", "/requests").json(), (json{{"requests", json::array()}}));

    json vault = control("GET", "/vault?userId=" + user.id).json();
    EXPECT_EQ(vault["vaultId"], device.vault_id);
    EXPECT_EQ(vault["latestServerSeq"], 3);
    // The device has pulled but not acknowledged anything, so its acknowledged sequence is null
    // and not 0.
    EXPECT_EQ(vault["devices"], (json{{{"deviceId", device.device_id}, {"ackedServerSeq", nullptr}}}));
    ASSERT_EQ(vault["events"].size(), 3u);
    EXPECT_EQ(vault["events"][2]["deviceId"], device.device_id);
    EXPECT_EQ(vault["events"][2]["event"]["clientOpId"], "op_3");
    EXPECT_EQ(vault["snapshot"], nullptr);
    EXPECT_EQ(vault["assets"], json::array());
    // The address is given in another letter case and must find the same user. Its "@" has to
    // travel as "%40".
    EXPECT_EQ(control("GET", "/vault?email=" + percent_encode("ADA@example.test")).json(), vault);
    EXPECT_EQ(control("GET", "/vault?userId=nobody").status, 404);
}

}  // namespace
}  // namespace marlinde::sync_backend
