/*
 * Tests a browser sign-in from building the request to storing the session. The first tests check
 * the request builder, the encoders and the opener wrapper directly, with fixed inputs and exact
 * texts. The callback tests share a fixture with a prepared request, a store, fake grants and a
 * token store in memory, and check both the returned result and what reached those fakes. Error
 * texts are compared in full, so a change of wording in the code fails here.
 */
#include "sync/auth/browser_auth_request.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/store_facade/sync/sync_state.hpp"
#include "core/testing/sync_test_fixture.hpp"
#include "sync/auth/browser_auth_callback.hpp"
#include "sync/auth/browser_opener.hpp"
#include "sync/auth/supabase_auth.hpp"
#include "sync/testing/fake_browser_auth_grants.hpp"
#include "sync/testing/fake_browser_opener.hpp"
#include "sync/testing/memory_token_store.hpp"

namespace marlinde::sync {
namespace {

using marlinde::testing::failure;

// The base is the one part of the configuration that the request builder reads; the other values
// merely fill the struct.
SyncBackendConfig config_with_base(std::string base) {
    return SyncBackendConfig{"local-override", std::move(base), "https://auth.example.test", "key"};
}

constexpr std::string_view kRedirect = "http://127.0.0.1:4321/auth/callback";
constexpr std::string_view kVerifier = "dBjftJeZ4CVP-mA92Q_wqXB6nGQ41Tc4sY3lJ1cM";

TEST(BrowserAuthRequestTest, AuthorizationUrlCarriesTheEncodedValuesAndTheS256Challenge) {
    // The challenge was computed independently: urlsafe_b64encode(sha256(verifier)) without "=".
    const std::string challenge = "b5zdtsfi_itQwXc32FFaMb-F0zsYCEklMFuBDAgwyEE";
    // Checked alone first, so a wrong hash or alphabet shows up here and not just as a difference
    // inside the long URL below.
    EXPECT_EQ(pkce_code_challenge(kVerifier), challenge);

    // No slash, one slash and two slashes at the end must all give the same URL, with a single "/"
    // before "auth-browser-start".
    for (std::string base : {"https://api.example.test/functions/v1", "https://api.example.test/functions/v1/",
                             "https://api.example.test/functions/v1//"}) {
        // The blank in "a b" tells the two encodings apart: it becomes "%20" in the authorization
        // URL and "+" in the start URL, while the stored state keeps the blank.
        auto request = build_browser_auth_request(config_with_base(base), "a b", kVerifier, kRedirect);
        ASSERT_TRUE(request) << request.error().joined();
        EXPECT_EQ(request->authorization_url,
                  "https://api.example.test/functions/v1/auth-browser-start?state=a%20b"
                  "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4321%2Fauth%2Fcallback&code_challenge=" +
                      challenge + "&code_challenge_method=S256")
            << base;
        EXPECT_EQ(request->state, "a b");
        EXPECT_EQ(request->code_verifier, kVerifier);
        EXPECT_EQ(request->redirect_uri, kRedirect);
        EXPECT_EQ(browser_auth_start_url(*request), "http://127.0.0.1:4321/auth/start?state=a+b");
    }
}

TEST(BrowserAuthRequestTest, RefusesValuesInOrder) {
    struct Case {
        std::string state, verifier, redirect, message;
    };
    // The first two rows break two rules at once and so fix the order of the checks: state before
    // redirect, then verifier before redirect. " 1234567 " is 9 bytes long but 7 when trimmed,
    // hence too short. The remaining rows show that the loopback prefix is compared exactly,
    // including scheme, letter case and address.
    const std::vector<Case> cases{
        {" \t", "12345678", "http://localhost:1/auth/callback", "browser auth state cannot be empty"},
        {"s", " 1234567 ", "http://localhost:1/auth/callback", "browser auth code verifier is too short"},
        {"s", "12345678", "http://localhost:4321/auth/callback",
         "browser auth redirect URI must use loopback localhost"},
        {"s", "12345678", "https://127.0.0.1:4321/auth/callback",
         "browser auth redirect URI must use loopback localhost"},
        {"s", "12345678", "HTTP://127.0.0.1:4321/auth/callback",
         "browser auth redirect URI must use loopback localhost"},
        {"s", "12345678", "http://127.0.0.2:4321/auth/callback",
         "browser auth redirect URI must use loopback localhost"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(build_browser_auth_request(config_with_base("https://x"), c.state, c.verifier, c.redirect)),
                  c.message)
            << c.state << "|" << c.verifier << "|" << c.redirect;
    // The texts are kept as given, surrounding blanks included.
    auto kept = build_browser_auth_request(config_with_base("https://x"), " s ", " 12345678 ", kRedirect);
    // An assertion, since the lines below dereference the result.
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, " s ");
    EXPECT_EQ(kept->code_verifier, " 12345678 ");
}

// The two encoders disagree on three characters of these samples: the query encoding keeps "~" and
// escapes "*", the form encoding does the reverse, and a blank is "%20" in one and "+" in the
// other.
TEST(BrowserAuthRequestTest, EncodersAndFreshSecrets) {
    EXPECT_EQ(percent_encode_query_value("Az09-._~ /:?&=+*é"), "Az09-._~%20%2F%3A%3F%26%3D%2B%2A%C3%A9");
    EXPECT_EQ(form_urlencode_value("Az09*-._ ~/é"), "Az09*-._+%7E%2F%C3%A9");

    // The fixed "4" is the version digit and "[89ab]" holds the variant bits, so a plain random
    // hex string would usually fail to match.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::string state = new_browser_auth_state();
    EXPECT_TRUE(std::regex_match(state, uuid)) << state;
    std::string verifier = new_browser_auth_code_verifier();
    // Must stop the test on failure: substr(36) throws when the text is shorter than 36
    // characters.
    ASSERT_EQ(verifier.size(), 72u);
    EXPECT_TRUE(std::regex_match(verifier.substr(0, 36), uuid) && std::regex_match(verifier.substr(36), uuid));
    EXPECT_NE(new_browser_auth_state(), state);
    EXPECT_EQ(browser_auth_redirect_uri(50123), "http://127.0.0.1:50123/auth/callback");

    EXPECT_TRUE(constant_time_equals("abc", "abc"));
    EXPECT_FALSE(constant_time_equals("abc", "abd"));
    EXPECT_FALSE(constant_time_equals("abc", "ABC"));
    // One text is a prefix of the other, which the length check has to catch because the common
    // bytes are all equal.
    EXPECT_FALSE(constant_time_equals("abc", "abcd"));
}

TEST(BrowserAuthRequestTest, OpenerFailureNamesTheOpenersError) {
    testing::FakeBrowserOpener opener;
    ASSERT_TRUE(open_sign_in_in_browser(opener, "http://127.0.0.1:1/auth/start?state=s"));
    EXPECT_EQ(opener.opened, std::vector<std::string>{"http://127.0.0.1:1/auth/start?state=s"});
    // From here on the fake opener fails with this text, which must appear after the wrapper's own
    // prefix.
    opener.refusal = "no browser";
    EXPECT_EQ(failure(open_sign_in_in_browser(opener, "http://x")), "open Cloud Sync sign-in in browser: no browser");
}

class BrowserAuthCallbackTest : public marlinde::testing::SyncStoreTest {
protected:
    // The dereference relies on the builder accepting these values; a stricter rule there would
    // break the fixture before a test body runs.
    BrowserAuthRequest request =
        *build_browser_auth_request(config_with_base("https://x"), "state-1", kVerifier, kRedirect);
    testing::FakeBrowserAuthGrants grants;
    testing::MemoryTokenStore tokens;
};

// The state must match byte for byte, so another letter case or a trailing blank is a mismatch. A
// code made of blanks counts as absent. After the three refusals the fakes must be untouched and
// the store still signed out, which shows that the checks come before any side effect.
TEST_F(BrowserAuthCallbackTest, ChecksStateAndCodeBeforeAnyExchange) {
    EXPECT_EQ(failure(complete_browser_auth_callback(store_, grants, tokens, request, "STATE-1", "code")),
              "Cloud Sync browser auth state mismatch");
    EXPECT_EQ(failure(complete_browser_auth_callback(store_, grants, tokens, request, "state-1 ", "code")),
              "Cloud Sync browser auth state mismatch");
    EXPECT_EQ(failure(complete_browser_auth_callback(store_, grants, tokens, request, "state-1", " \t ")),
              "Cloud Sync browser auth callback did not include a code");
    EXPECT_TRUE(grants.calls().empty());
    EXPECT_TRUE(tokens.entries.empty());
    EXPECT_FALSE(load_sync_state(store_)->signed_in);
}

TEST_F(BrowserAuthCallbackTest, ExchangesTheUntrimmedCodeWithTheVerifierAndStoresTheSession) {
    auto status = complete_browser_auth_callback(store_, grants, tokens, request, "state-1", " code ");
    ASSERT_TRUE(status) << status.error().joined();
    // The blanks around the code must survive: trimming serves to detect an empty code, not to
    // change the one sent. The verifier comes from the pending request, not from the callback.
    EXPECT_EQ(grants.calls(),
              (std::vector<testing::FakeBrowserAuthGrants::Call>{{"pkce", " code ", std::string(kVerifier)}}));
    EXPECT_TRUE(status->signed_in);
    EXPECT_EQ(status->user_id, "user_1");
    EXPECT_EQ(status->account_email, "me@example.com");
    EXPECT_EQ(tokens.entries.at("user_1"), (SyncTokenPair{"access-1", "refresh-1"}));

    // A refused exchange changes nothing and keeps the service's error.
    testing::MemoryTokenStore untouched;
    // A separate token store is used for the refusal, because the first one already holds the
    // tokens of the successful exchange and could not show that nothing was written.
    grants.session = Error("Supabase Auth returned 400 Bad Request: {\"error\":\"invalid_grant\"}");
    EXPECT_EQ(failure(complete_browser_auth_callback(store_, grants, untouched, request, "state-1", "code")),
              "Supabase Auth returned 400 Bad Request: {\"error\":\"invalid_grant\"}");
    EXPECT_TRUE(untouched.entries.empty());
}

}  // namespace
}  // namespace marlinde::sync
