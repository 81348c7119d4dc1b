// The authentication service's routes and the browser sign-in pages, driven
// as the authentication client and a browser would.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "core/assets/base64.hpp"
#include "sync_backend/encoding.hpp"
#include "sync_backend/testing/backend_fixture.hpp"

namespace marlinde::sync_backend {
namespace {

using nlohmann::json;
using testing::BackendTest;
using testing::HttpReply;
using testing::TestUser;

// The claims of a token shaped like a JSON Web Token.
json token_claims(const std::string& token) {
    // Cuts out the part between the first two dots: for "h.p.s" the first step leaves "p.s" and
    // the second "p". A token without a dot is taken whole, because npos + 1 wraps to 0.
    std::string payload = token.substr(token.find('.') + 1);
    payload = payload.substr(0, payload.find('.'));
    // The claims are in the URL-safe base64 alphabet without padding. The two differing characters
    // are mapped back and "=" is added until the length divides by four, so 6 characters gain two,
    // before the strict decoder sees the text.
    std::ranges::replace(payload, '-', '+');
    std::ranges::replace(payload, '_', '/');
    while (payload.size() % 4 != 0) payload += '=';
    Bytes bytes = decode_base64_strict(payload).value();
    return json::parse(std::string(bytes.begin(), bytes.end()));
}

// Sends its token requests with the right client key, so a refusal in these tests comes from the
// grant type or the body. The key checks themselves go through http directly.
class AuthRoutesTest : public BackendTest {
protected:
    HttpReply grant(std::string_view type, const json& body) {
        return http->auth("token?grant_type=" + std::string(type), body, backend->client_key());
    }
    // Proves an access token by using it on a sync endpoint instead of looking inside it. Anything
    // but 200 counts as no, so a token that belongs to another user should not pass unnoticed.
    bool can_sync(const TestUser& user, const std::string& access_token) {
        return http->sync("sync-bootstrap", {{"userId", user.id}, {"deviceId", nullptr}}, access_token).status == 200;
    }
};

// The account is made with one spelling of the address and signed in to with another. Lookup has
// to ignore case, while the reply must keep the spelling given at creation.
TEST_F(AuthRoutesTest, PasswordGrantGivesASessionInTheServicesForm) {
    TestUser user = add_user("Ada@Example.test");
    HttpReply reply = grant("password", {{"email", "ada@example.TEST"}, {"password", user.password}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    json session = reply.json();
    EXPECT_EQ(session["token_type"], "bearer");
    // The default access_token_lifetime of BackendOptions, in seconds; this fixture does not
    // override the options, so changing that default changes this number.
    EXPECT_EQ(session["expires_in"], 3600);
    EXPECT_EQ(session["user"]["id"], user.id);
    EXPECT_EQ(session["user"]["email"], "Ada@Example.test");
    EXPECT_FALSE(session["refresh_token"].get<std::string>().empty());
    // A client without the user object reads the user id from the token.
    EXPECT_EQ(token_claims(session["access_token"])["sub"], user.id);
    EXPECT_TRUE(can_sync(user, session["access_token"]));

    // A wrong password and an unknown address must get the same status and the same body, so that
    // the reply does not tell which addresses have an account.
    for (json body : {json{{"email", user.email}, {"password", "wrong-password"}},
                      json{{"email", "nobody@example.test"}, {"password", user.password}}}) {
        HttpReply refused = grant("password", body);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.json(),
                  (json{{"error", "invalid_grant"}, {"error_description", "Invalid login credentials"}}));
    }
}

// The order matters: the first grant spends the token from add_user and yields next_refresh, then
// the spent one is tried again, and revocation comes last because it would make the earlier grants
// fail too.
TEST_F(AuthRoutesTest, RefreshTokensRotateAndASpentOrRevokedOneIsRefused) {
    TestUser user = add_user("ada@example.test");
    HttpReply first = grant("refresh_token", {{"refresh_token", user.refresh_token}});
    ASSERT_EQ(first.status, 200) << first.body;
    std::string next_refresh = first.json()["refresh_token"];
    EXPECT_NE(next_refresh, user.refresh_token);
    EXPECT_TRUE(can_sync(user, first.json()["access_token"]));

    HttpReply spent = grant("refresh_token", {{"refresh_token", user.refresh_token}});
    EXPECT_EQ(spent.status, 400);
    EXPECT_EQ(spent.json()["error"], "invalid_grant");

    // next_refresh has not been presented yet, so its 400 below cannot come from having been
    // spent. The "unknown" token covers one that was never issued.
    backend->revoke_refresh_tokens(user.id);
    EXPECT_EQ(grant("refresh_token", {{"refresh_token", next_refresh}}).status, 400);
    EXPECT_EQ(grant("refresh_token", {{"refresh_token", "unknown"}}).status, 400);
}

TEST_F(AuthRoutesTest, SignUpCreatesTheAccountWithItsVaultAndASession) {
    // The address is itself a query value, so it is encoded to keep its ":" and "/" from being
    // read as part of the outer URL. It lies under the backend's own base, unlike the foreign
    // redirect refused below.
    std::string redirect = percent_encode(backend->api_base_url() + "/auth-confirmed");
    HttpReply reply = http->auth("signup?redirect_to=" + redirect,
                                 {{"email", "new@example.test"}, {"password", "secret-1"}}, backend->client_key());
    ASSERT_EQ(reply.status, 200) << reply.body;
    json session = reply.json();
    auto user_id = backend->user_id_of("new@example.test");
    // A fatal assertion, because the lines below dereference the optional.
    ASSERT_TRUE(user_id);
    EXPECT_EQ(session["user"]["id"], *user_id);
    EXPECT_TRUE(backend->vault(*user_id));
    // can_sync reads only the id of the user, so the other fields can stay empty.
    EXPECT_TRUE(can_sync(TestUser{*user_id, "", "", "", ""}, session["access_token"]));

    struct Case {
        const char* name;
        std::string path;
        json body;
        int status;
    };
    // The first case differs from the account made above only in case, so it must count as taken.
    // Five characters are too few for a password, while the eight of "secret-1" pass. A taken
    // address and a short password give 422; a malformed address and a foreign redirect give 400.
    const Case refused[] = {
        {"address taken", "signup", {{"email", "NEW@example.test"}, {"password", "secret-2"}}, 422},
        {"short password", "signup", {{"email", "short@example.test"}, {"password", "12345"}}, 422},
        {"no address", "signup", {{"email", "example.test"}, {"password", "secret-1"}}, 400},
        {"foreign redirect",
         "signup?redirect_to=" + percent_encode("https://elsewhere.test/auth-confirmed"),
         {{"email", "other@example.test"}, {"password", "secret-1"}},
         400},
    };
    for (const Case& c : refused)
        EXPECT_EQ(http->auth(c.path, c.body, backend->client_key()).status, c.status) << c.name;
    // The redirect must be checked before the account is created: a sign-up answered with 400 may
    // not leave a user behind.
    EXPECT_FALSE(backend->user_id_of("other@example.test"));
}

// Runs the same helpers against a backend that withholds the session at sign-up. The other options
// keep their defaults, so the client key used by grant still fits.
class ConfirmedSignUpTest : public AuthRoutesTest {
protected:
    BackendOptions options() const override {
        BackendOptions options;
        options.signup_requires_confirmation = true;
        return options;
    }
};

// Without a session the reply is the user object itself: the address is at the top level, not
// under "user" as in a token reply.
TEST_F(ConfirmedSignUpTest, SignUpAnswersWithoutASessionUntilTheAddressIsConfirmed) {
    HttpReply reply =
        http->auth("signup", {{"email", "new@example.test"}, {"password", "secret-1"}}, backend->client_key());
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_FALSE(reply.json().contains("access_token"));
    EXPECT_EQ(reply.json()["email"], "new@example.test");

    // The same credentials are used before and after confirm_user, so confirmation is the only
    // thing that can turn the 400 into a 200.
    json credentials = {{"email", "new@example.test"}, {"password", "secret-1"}};
    HttpReply early = grant("password", credentials);
    EXPECT_EQ(early.status, 400);
    EXPECT_EQ(early.json()["error_description"], "Email not confirmed");
    ASSERT_TRUE(backend->confirm_user("new@example.test"));
    EXPECT_EQ(grant("password", credentials).status, 200);
}

// The first four requests each break one requirement and keep the others, so each status points to
// one check: no key, wrong key, wrong content type, wrong method. The last two pass those checks
// and fail on the grant type and on a missing password.
TEST_F(AuthRoutesTest, RoutesNeedTheClientKeyAJsonPostAndAKnownGrant) {
    TestUser user = add_user("ada@example.test");
    json body = {{"email", user.email}, {"password", user.password}};
    const std::string path = "/auth/v1/token?grant_type=password";
    EXPECT_EQ(http->send("POST", path, body.dump(), "application/json").status, 401);
    EXPECT_EQ(http->auth("token?grant_type=password", body, "another-key").status, 401);
    EXPECT_EQ(http->send("POST", path, body.dump(), "text/plain", {{"apikey", backend->client_key()}}).status, 415);
    EXPECT_EQ(http->get(path, {{"apikey", backend->client_key()}}).status, 405);
    EXPECT_EQ(grant("client_credentials", body).json()["error"], "unsupported_grant_type");
    EXPECT_EQ(grant("password", {{"email", user.email}}).status, 400);
}

// ---- browser sign-in ---------------------------------------------------------

const std::string kVerifier = "0f5a7c2e-1111-4222-8333-944455556666a1b2c3d4-1111-4222-8333-944455556666";

// Encodes the three values that may hold reserved characters: a state of "a&b" becomes "a%26b" and
// stays one parameter. The method is added as it is, so pass only plain names such as "S256".
std::string start_query(std::string_view state, std::string_view redirect_uri, std::string_view challenge,
                        std::string_view method = "S256") {
    return "?state=" + percent_encode(state) + "&redirect_uri=" + percent_encode(redirect_uri) +
           "&code_challenge=" + percent_encode(challenge) + "&code_challenge_method=" + std::string(method);
}

// The challenge is derived from kVerifier, so a code issued for it can be exchanged with kVerifier
// and with no other verifier used here.
class BrowserSignInTest : public AuthRoutesTest {
protected:
    // Nothing has to listen on this port: the tests read the redirect's location from the reply
    // and do not follow it.
    const std::string redirect_uri = "http://127.0.0.1:45678/auth/callback";
    const std::string challenge = pkce_challenge(kVerifier);

    // Posts the fields that the start page's form would send. The password is a separate argument
    // so that a test can pass a wrong one for a real user.
    HttpReply authorize(const TestUser& user, std::string_view password, std::string_view state) {
        return http->post_form("/functions/v1/auth-browser-authorize", {{"state", std::string(state)},
                                                                        {"redirect_uri", redirect_uri},
                                                                        {"code_challenge", challenge},
                                                                        {"code_challenge_method", "S256"},
                                                                        {"email", user.email},
                                                                        {"password", std::string(password)}});
    }
    HttpReply exchange(const std::string& code, const std::string& verifier) {
        return grant("pkce", {{"auth_code", code}, {"code_verifier", verifier}});
    }
};

TEST_F(BrowserSignInTest, StartPageShowsASignInFormCarryingTheRequest) {
    // Holds three characters that would break out of an attribute or start an entity. The page
    // must carry them escaped, and the raw text must not appear anywhere in it.
    const std::string state = "st<ate\"&";
    HttpReply page = http->get("/functions/v1/auth-browser-start" + start_query(state, redirect_uri, challenge));
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_TRUE(page.content_type.starts_with("text/html"));
    EXPECT_NE(page.body.find(R"(<form method="post" action="auth-browser-authorize">)"), std::string::npos);
    EXPECT_NE(page.body.find(R"(name="state" value="st&lt;ate&quot;&amp;")"), std::string::npos);
    EXPECT_EQ(page.body.find(state), std::string::npos);
    EXPECT_NE(page.body.find(R"(name="code_challenge" value=")" + challenge + "\""), std::string::npos);
    EXPECT_NE(page.body.find(R"(name="password" type="password")"), std::string::npos);

    struct Case {
        const char* name;
        std::string query;
    };
    // Each query changes one part of the valid request above. The short challenge drops one
    // character, leaving 42 of the 43 that are required, and "plain" is a PKCE method this backend
    // does not take.
    const Case refused[] = {
        {"no state", start_query("", redirect_uri, challenge)},
        {"host name", start_query("s", "http://localhost:45678/auth/callback", challenge)},
        {"another host", start_query("s", "http://127.0.0.1.elsewhere.test/auth/callback", challenge)},
        {"https", start_query("s", "https://127.0.0.1:45678/auth/callback", challenge)},
        {"plain method", start_query("s", redirect_uri, challenge, "plain")},
        {"short challenge", start_query("s", redirect_uri, challenge.substr(1))},
    };
    for (const Case& c : refused)
        EXPECT_EQ(http->get("/functions/v1/auth-browser-start" + c.query).status, 400) << c.name;
}

TEST_F(BrowserSignInTest, AuthorizeRedirectsWithACodeThatTheVerifierExchangesOnce) {
    TestUser user = add_user("ada@example.test");
    HttpReply wrong = authorize(user, "wrong-password", "state-1");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_NE(wrong.body.find("Invalid login credentials"), std::string::npos);
    // A failed sign-in shows the page again and must not send the browser to the redirect URI.
    EXPECT_EQ(wrong.location, "");

    HttpReply redirect = authorize(user, user.password, "state-1");
    ASSERT_EQ(redirect.status, 303) << redirect.body;
    // The redirect URI has no query of its own, so the code is joined with "?" here.
    const std::string prefix = redirect_uri + "?code=";
    ASSERT_TRUE(redirect.location.starts_with(prefix)) << redirect.location;
    ASSERT_TRUE(redirect.location.ends_with("&state=state-1")) << redirect.location;
    // The code runs from the end of the prefix to the first "&". The prefix has 42 characters, so
    // an "&" at 50 would give a code of 8. The code is percent-encoded and cannot contain a bare
    // "&".
    std::string code = redirect.location.substr(prefix.size(), redirect.location.find('&') - prefix.size());

    HttpReply session = exchange(code, kVerifier);
    ASSERT_EQ(session.status, 200) << session.body;
    EXPECT_EQ(session.json()["user"]["id"], user.id);
    EXPECT_TRUE(can_sync(user, session.json()["access_token"]));
    // The first exchange used the code up, so the same valid pair now finds nothing and gets 404,
    // not 400.
    EXPECT_EQ(exchange(code, kVerifier).status, 404);
}

// The code has to go even when the exchange fails, so the right verifier comes too late and gets
// 404. This leaves one guess per code.
TEST_F(BrowserSignInTest, AWrongVerifierSpendsTheCode) {
    TestUser user = add_user("ada@example.test");
    // Takes the code straight from the backend, so the test does not depend on the sign-in form.
    std::string code = backend->authorize(user.id, challenge).value();
    HttpReply refused = exchange(code, kVerifier + "x");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["error"], "bad_code_verifier");
    EXPECT_EQ(exchange(code, kVerifier).status, 404);
    // A fresh code for the same user and challenge works, so the failed exchange spent only its
    // own code.
    EXPECT_EQ(exchange(backend->authorize(user.id, challenge).value(), kVerifier).status, 200);
}

}  // namespace
}  // namespace marlinde::sync_backend
