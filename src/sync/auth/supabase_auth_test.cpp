/*
 * Runs the authentication calls against a scripted fake transport and checks both directions: the
 * requests they send, and the session or error they make of a reply. A test queues replies or
 * failures on the fake ahead of the calls that use them up in order, so the order of script lines
 * and calls matters. Where no transport is needed, reply texts go straight to the parse step and
 * its result to the session step.
 */
#include "sync/auth/supabase_auth.hpp"

#include <gtest/gtest.h>

#include "core/assets/base64.hpp"
#include "net/testing/fake_http_transport.hpp"

namespace marlinde::sync {
namespace {

using net::testing::FakeHttpTransport;

const SyncBackendConfig kConfig{"local-override", "http://127.0.0.1:9/functions/v1/", "http://127.0.0.1:9//",
                                "client-key"};

// A token whose payload segment is the URL-safe, unpadded Base64 of `claims`.
std::string token_with_claims(const std::string& claims) {
    std::string payload = encode_base64(ByteView(reinterpret_cast<const std::uint8_t*>(claims.data()), claims.size()));
    while (!payload.empty() && payload.back() == '=') payload.pop_back();
    // The standard alphabet's "+" and "/" become "-" and "_"; a token that keeps the standard ones
    // fails to decode, as a case further down checks.
    for (char& c : payload) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return "header." + payload + ".signature";
}

TEST(SupabaseAuth, GrantRequestsTheirUrlsHeadersAndBodies) {
    FakeHttpTransport fake;
    const std::string ok_reply = R"({"access_token":"a","refresh_token":"r","user":{"id":"u","email":"e@x"}})";
    for (int i = 0; i < 4; ++i) fake.reply(200, ok_reply);
    ASSERT_TRUE(refresh_supabase_session(kConfig, "rt", fake));
    ASSERT_TRUE(exchange_pkce_code(kConfig, "code", "verifier", fake));
    ASSERT_TRUE(sign_in_with_password(kConfig, " Me@X ", "pw", fake));
    ASSERT_TRUE(sign_up_with_password(kConfig, "me@x", "pw", fake));
    auto sent = fake.requests();
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:9/auth/v1/token?grant_type=refresh_token");
    EXPECT_EQ(sent[0].body, R"({"refresh_token":"rt"})");
    EXPECT_EQ(sent[1].url, "http://127.0.0.1:9/auth/v1/token?grant_type=pkce");
    EXPECT_EQ(sent[1].body, R"({"auth_code":"code","code_verifier":"verifier"})");
    EXPECT_EQ(sent[2].body, R"({"email":" Me@X ","password":"pw"})") << "sent exactly as given";
    // The redirect is the functions address with "auth-confirmed" joined by a single slash, then
    // encoded as a query value: ":" turns into "%3A" and "/" into "%2F".
    EXPECT_EQ(sent[3].url,
              "http://127.0.0.1:9/auth/v1/signup?redirect_to="
              "http%3A%2F%2F127.0.0.1%3A9%2Ffunctions%2Fv1%2Fauth-confirmed");
    // Compared as a vector, so the order of the headers counts; the client key goes out twice,
    // bare and as the bearer token.
    EXPECT_EQ(sent[0].headers, (std::vector<net::HttpHeader>{{"apikey", "client-key"},
                                                             {"Authorization", "Bearer client-key"},
                                                             {"Content-Type", "application/json"}}));
    EXPECT_EQ(sent[0].limits.max_body_bytes, net::max_auth_reply_bytes);
}

TEST(SupabaseAuth, SessionsFromTheReply) {
    struct Case {
        const char* label;
        std::string reply;
        std::string user_id;
        std::optional<std::string> email;
    };
    // An address is trimmed, and one that is blank after that counts as absent. With "user" null
    // the id comes from the token, where "  u2  " is trimmed to "u2". The array form gives access
    // token, refresh token and user by position.
    const Case cases[] = {
        {"user with email", R"({"access_token":"a","user":{"id":"u1","email":" me@x "},"expires_in":3600})", "u1",
         "me@x"},
        {"blank email", R"({"access_token":"a","user":{"id":"u1","email":"   "}})", "u1", std::nullopt},
        {"user null, sub with spaces",
         R"({"access_token":")" + token_with_claims(R"({"sub":"  u2  "})") + R"(","user":null})", "u2", std::nullopt},
        {"array form", R"(["a","r",{"id":"u3"}])", "u3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto response = parse_supabase_auth_response_json(c.reply);
        ASSERT_TRUE(response) << response.error().joined();
        auto session = session_from_auth_response(*response);
        ASSERT_TRUE(session) << session.error().joined();
        EXPECT_EQ(session->user_id, c.user_id);
        EXPECT_EQ(session->account_email, c.email);
        EXPECT_EQ(session->region, "global");
    }
    // A password sign-in without an e-mail in the reply takes the trimmed argument.
    FakeHttpTransport fake;
    fake.reply(200, R"({"access_token":")" + token_with_claims(R"({"sub":"u4"})") + R"("})");
    auto session = sign_in_with_password(kConfig, "  me@x ", "pw", fake);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->account_email, "me@x");
    EXPECT_EQ(session->refresh_token, std::nullopt);
}

TEST(SupabaseAuth, RepliesThatYieldNoSession) {
    struct Case {
        const char* label;
        std::string reply;
        std::string message;
    };
    // The first case fails although it has a user id: no access token means no session. A token
    // without a second segment, or with a "sub" that is blank or not a string, counts as lacking
    // an id, while a payload that can't be decoded or parsed has its own error.
    const Case cases[] = {
        {"no access token", R"({"access_token":null,"user":{"id":"u"}})",
         "Supabase Auth did not return a session; confirm email before signing in"},
        {"token without dot", R"({"access_token":"opaque"})", "Supabase Auth response did not include a user id"},
        {"padded payload", R"({"access_token":"h.eyJzdWIiOiJ1In0=.s"})", "decode Supabase Auth access token payload"},
        {"standard alphabet", R"({"access_token":"h.a+b/.s"})", "decode Supabase Auth access token payload"},
        {"payload not json", R"({"access_token":")" + token_with_claims("nope") + R"("})",
         "decode Supabase Auth access token claims"},
        {"blank sub", R"({"access_token":")" + token_with_claims(R"({"sub":" "})") + R"("})",
         "Supabase Auth response did not include a user id"},
        {"numeric sub", R"({"access_token":")" + token_with_claims(R"({"sub":5})") + R"("})",
         "Supabase Auth response did not include a user id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto session = session_from_auth_response(*parse_supabase_auth_response_json(c.reply));
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().message(), c.message);
    }
    EXPECT_FALSE(parse_supabase_auth_response_json(R"({"user":{"email":"x"}})")) << "a user needs its id";
    // A repeated member fails the parse rather than letting the last value, "b", win.
    EXPECT_FALSE(parse_supabase_auth_response_json(R"({"access_token":"a","access_token":"b"})"));

    FakeHttpTransport fake;
    // The user stands at the top level here and no access token comes with it, so the outer result
    // succeeds while the optional inside it is empty; the two are checked separately.
    fake.reply(200, R"({"id":"new-user","email":"me@x"})");
    auto signed_up = sign_up_with_password(kConfig, "me@x", "pw", fake);
    ASSERT_TRUE(signed_up) << signed_up.error().joined();
    EXPECT_FALSE(*signed_up) << "an account waiting for confirmation has no session, and that is no error";
    // A body that isn't JSON stays an error even for sign-up, so it can't pass for an account
    // waiting for confirmation.
    fake.reply(200, "not json");
    EXPECT_EQ(sign_up_with_password(kConfig, "me@x", "pw", fake).error().message(), "decode Supabase Auth response");
}

TEST(SupabaseAuth, FailuresCarryTheStatusAndAKind) {
    FakeHttpTransport fake;
    fake.reply(400, R"({"error":"invalid_grant"})");
    auto refused = refresh_supabase_session(kConfig, "rt", fake);
    EXPECT_EQ(refused.error().chain(),
              std::vector<std::string>{R"(Supabase Auth returned 400 Bad Request: {"error":"invalid_grant"})"});
    EXPECT_TRUE(refused.error().is(ErrorKind::Refused));

    // The status arrives but reading the body fails. The status still decides the kind, and the
    // text after the colon is just left empty.
    fake.fail_body(401, Error("connection reset"));
    auto unauthorized = refresh_supabase_session(kConfig, "rt", fake);
    EXPECT_EQ(unauthorized.error().message(), "Supabase Auth returned 401 Unauthorized: ");
    EXPECT_TRUE(unauthorized.error().is(ErrorKind::Unauthorized));

    fake.reply(502, "");
    EXPECT_TRUE(refresh_supabase_session(kConfig, "rt", fake).error().is(ErrorKind::ServerFailure));

    fake.reply(302, "");  // a captive portal's redirect is no refusal
    auto redirected = refresh_supabase_session(kConfig, "rt", fake);
    EXPECT_EQ(redirected.error().message(), "Supabase Auth returned 302 Found: ");
    EXPECT_FALSE(redirected.error().is(ErrorKind::Refused) || redirected.error().is(ErrorKind::Unauthorized));

    fake.fail();
    auto offline = refresh_supabase_session(kConfig, "rt", fake);
    EXPECT_EQ(offline.error().message(), "call Supabase Auth");
    EXPECT_TRUE(offline.error().is(ErrorKind::Offline));

    // With a success status the body is needed, so the failed read becomes the error itself,
    // unlike the 401 above.
    fake.fail_body(200, Error("reply body over its cap"));
    EXPECT_EQ(refresh_supabase_session(kConfig, "rt", fake).error().message(), "read Supabase Auth response");
}

}  // namespace
}  // namespace marlinde::sync
