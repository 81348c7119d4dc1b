// The browser sign-in commands against the Cloud Sync test backend, with the
// system browser replaced by the fake opener.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop_commands/testing/backend_test.hpp"
#include "sync/auth/browser_auth_request.hpp"
#include "sync/auth/pending_browser_auth.hpp"

namespace marlinde::desktop_commands {
namespace {

using nlohmann::json;
using testing::CommandHarness;

class SignInCommandsTest : public testing::BackendTest {
protected:
    // Copies the pending sign-in out of its cell. A failed copy also reads as nullopt, so an empty
    // result alone does not tell an unreadable cell from a missing sign-in.
    std::optional<sync::PendingBrowserAuth> pending() {
        auto copy = sync::copy_pending_browser_auth(*harness.state->pending_browser_auth);
        if (!copy) return std::nullopt;
        return *copy;
    }
};

TEST_F(SignInCommandsTest, BeginOpensTheListenersStartPageAndCompleteSignsIn) {
    // Runs before any begin, so even well-formed arguments have nothing to complete.
    EXPECT_EQ(harness.call("sync_complete_browser_auth", R"({"authState":"x","code":"y"})"),
              CommandAnswer::failure("Cloud Sync browser sign-in was not started"));

    auto begun = harness.call("sync_begin_browser_auth");
    ASSERT_TRUE(begun.ok) << begun.text;
    EXPECT_EQ(json::parse(begun.text)["state"], "signed_out");
    EXPECT_EQ(json::parse(begun.text)["message"], "Complete Cloud Sync sign-in in your browser.");
    auto signing_in = pending();
    ASSERT_TRUE(signing_in);
    EXPECT_EQ(signing_in->state.size(), 36u);
    EXPECT_EQ(signing_in->code_verifier.size(), 72u);
    ASSERT_EQ(harness.opener->opened().size(), 1u);
    std::string start = harness.opener->opened()[0];
    // Cuts the 14 characters of "/auth/callback" off the redirect address, leaving the listener's
    // origin. The start page must be on that same origin and carry the same state.
    std::string origin =
        signing_in->redirect_uri.substr(0, signing_in->redirect_uri.size() - std::string("/auth/callback").size());
    EXPECT_EQ(start, origin + "/auth/start?state=" + signing_in->state);

    std::string wrong = signing_in->state;
    // Swaps the last character for one that surely differs: an 'a' becomes 'b', anything else
    // becomes 'a'. The length stays the same, so only the content can cause the mismatch.
    wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
    EXPECT_EQ(harness.call("sync_complete_browser_auth", json{{"authState", wrong}, {"code", "c"}}.dump()),
              CommandAnswer::failure("Cloud Sync browser auth state mismatch"));
    // The state is right this time, so the refusal comes from the code alone: two spaces count as
    // no code.
    EXPECT_EQ(harness.call("sync_complete_browser_auth", json{{"authState", signing_in->state}, {"code", "  "}}.dump()),
              CommandAnswer::failure("Cloud Sync browser auth callback did not include a code"));
    ASSERT_TRUE(pending()) << "a refused completion keeps the sign-in";

    // The backend gets the challenge derived from the pending verifier, so the code it issues can
    // be redeemed only with the verifier that this sign-in holds.
    auto code = backend->authorize(user_id, sync::pkce_code_challenge(signing_in->code_verifier));
    ASSERT_TRUE(code) << code.error().joined();
    auto completed =
        harness.call("sync_complete_browser_auth", json{{"authState", signing_in->state}, {"code", *code}}.dump());
    ASSERT_TRUE(completed.ok) << completed.text;
    EXPECT_EQ(json::parse(completed.text)["signedIn"], true);
    EXPECT_EQ(json::parse(completed.text)["userId"], user_id);
    EXPECT_TRUE(harness.tokens->entries.contains(user_id)) << "the tokens went to the program's token store";
    // Success uses up the pending sign-in, in contrast to the two refusals above, after which it
    // was still there.
    EXPECT_FALSE(pending());
    EXPECT_TRUE(harness.web_views->events().empty()) << "the command itself announces nothing";
}

TEST_F(SignInCommandsTest, ASecondBeginReplacesTheFirstAndABrowserThatFailsClearsIt) {
    ASSERT_TRUE(harness.call("sync_begin_browser_auth").ok);
    auto first = pending();
    ASSERT_TRUE(harness.call("sync_begin_browser_auth").ok);
    auto second = pending();
    ASSERT_TRUE(first && second);
    // State and redirect address both differ, so a callback meant for the first sign-in does not
    // fit the second.
    EXPECT_NE(first->state, second->state);
    EXPECT_NE(first->redirect_uri, second->redirect_uri);

    // Set only now, so the two earlier begins succeed and the second sign-in is still pending when
    // the third begin fails.
    harness.opener->set_failure("no browser");
    EXPECT_EQ(harness.call("sync_begin_browser_auth"),
              CommandAnswer::failure("open Cloud Sync sign-in in browser: no browser"));
    // Neither the failed sign-in nor the one before it is left, which is why the completion below
    // is told that none was started.
    EXPECT_FALSE(pending());
    EXPECT_EQ(harness.call("sync_complete_browser_auth", R"({"authState":"x","code":"y"})"),
              CommandAnswer::failure("Cloud Sync browser sign-in was not started"));
}

TEST_F(SignInCommandsTest, APoisonedSignInCellAnswersTheUnavailableText) {
    try {
        // The exception unwinds while the lock is held, and that is what poisons the cell. The
        // lock therefore has to live inside the try block.
        auto held = harness.state->pending_browser_auth->lock("");
        throw std::runtime_error("a holder crashed");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(harness.call("sync_begin_browser_auth"), CommandAnswer::failure("Cloud Sync auth state is unavailable"));
    EXPECT_EQ(harness.call("sync_complete_browser_auth", R"({"authState":"x","code":"y"})"),
              CommandAnswer::failure("Cloud Sync auth state is unavailable"));
    // Begin must fail on the cell before it reaches the browser, or the user would see a page for
    // a sign-in that cannot be stored.
    EXPECT_TRUE(harness.opener->opened().empty());
}

// Uses no fixture, since BackendTest would bring a backend with it.
TEST(SignInConfigurationTest, WithoutABackendNothingStarts) {
    // Variables inherited from the surrounding environment could configure a backend, so they are
    // removed before the harness is built.
    for (const char* name : {"MARLINDE_SYNC_API_BASE_URL", "MARLINDE_SUPABASE_URL", "MARLINDE_SUPABASE_PUBLISHABLE_KEY",
                             "MARLINDE_SUPABASE_ANON_KEY"})
        ::unsetenv(name);
    ::setenv("MARLINDE_PROFILE", "work", 1);
    CommandHarness harness;
    EXPECT_EQ(harness.call("sync_begin_browser_auth"),
              CommandAnswer::failure("Cloud Sync is not configured for this build or profile"));
    EXPECT_TRUE(harness.opener->opened().empty());
    ::unsetenv("MARLINDE_PROFILE");
}

}  // namespace
}  // namespace marlinde::desktop_commands
