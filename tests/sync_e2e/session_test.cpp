// The session against the real authentication routes and keyring: a revoked
// access token is refreshed once and the pass succeeds; a refused refresh
// signs the profile out; a session that cannot be refreshed for want of a
// connection, or of a whole reply, stays signed in.
#include <gtest/gtest.h>

#include "commands/application/sync_pass.hpp"
#include "core/store_facade/items/capture.hpp"
#include "cut_short_auth.hpp"
#include "net/curl_http_transport.hpp"
#include "sync/auth/supabase_auth.hpp"
#include "sync/sync_classification.hpp"
#include "sync/token_store/token_store.hpp"
#include "sync_backend/encoding.hpp"
#include "sync_device.hpp"

namespace marlinde::sync_e2e {
namespace {

class SessionTest : public SyncE2eTest {
protected:
    // Lists the backend's request log as "route status" strings in logged order, such as
    // "sync-push 200". The log runs on from the last clear_requests(), so a test clears it just
    // before the pass it wants to see.
    std::vector<std::string> routes() {
        std::vector<std::string> out;
        for (const auto& r : backend->requests()) out.push_back(r.route + " " + std::to_string(r.status));
        return out;
    }
};

TEST_F(SessionTest, ARevokedAccessTokenIsRefreshedOnceAndThePassSucceeds) {
    auto a = device("a");
    ASSERT_EQ(sync(*a).state, "synced");
    // The * unwraps the call's result; what remains is an optional token, empty when the keyring
    // holds none for this user.
    auto before = *sync::load_sync_token(user_id);
    backend->revoke_access_tokens(user_id);
    // Drops the requests of the sign-in and the first pass, so routes() below lists the second
    // pass alone.
    backend->clear_requests();
    // Gives the pass a local change to push, so the pending count of 0 below means something.
    ASSERT_TRUE(capture_item_in_store(a->store(), "after revoke", std::nullopt, std::nullopt, "test", {}));

    auto status = sync(*a);
    EXPECT_EQ(status.state, "synced");
    EXPECT_EQ(status.pending_count, 0);
    // The whole sequence is compared: the bootstrap meets 401, one refresh follows, the bootstrap
    // is repeated, and the remaining steps go through on the new token. A second refresh or a
    // repeated push would fail here.
    EXPECT_EQ(routes(), (std::vector<std::string>{"sync-bootstrap 401", "token:refresh_token 200", "sync-bootstrap 200",
                                                  "sync-push 200", "sync-pull 200", "sync-ack 200"}));
    auto after = *sync::load_sync_token(user_id);
    ASSERT_TRUE(after);
    EXPECT_NE(after->access_token, before->access_token);
}

TEST_F(SessionTest, ARefreshRefusedWith400SignsTheProfileOut) {
    auto a = device("a");
    ASSERT_EQ(sync(*a).state, "synced");
    backend->revoke_access_tokens(user_id);
    // With the access token alone revoked, the pass would refresh and succeed as in the test
    // above; revoking both makes the refresh itself fail.
    backend->revoke_refresh_tokens(user_id);
    // sync() fails the test when the pass returns an error, so this also requires a refused
    // refresh to come back as a status, unlike the 503 below, which comes back as a failed call.
    auto status = sync(*a);
    EXPECT_FALSE(status.signed_in);
    EXPECT_FALSE(status.enabled);
    EXPECT_EQ(status.state, "error");
    EXPECT_TRUE(status.message.starts_with("reauth_required: Supabase Auth returned 400 Bad Request: "))
        << status.message;
    EXPECT_EQ(*sync::load_sync_token(user_id), std::nullopt);
    EXPECT_TRUE(sync::is_blocking_sync_error_text(status.message));
    EXPECT_EQ(a->text("select value from sync_state where key = 'device_id'"), "<none>");
}

TEST_F(SessionTest, ARefreshThatMeetsAFailingServiceKeepsTheSession) {
    auto a = device("a");
    ASSERT_EQ(sync(*a).state, "synced");
    backend->revoke_access_tokens(user_id);
    // The fault is not cleared before the last pass of this test, which must succeed, so it has to
    // be used up by the first refresh.
    ASSERT_TRUE(backend->add_fault(
        {.route = "token:refresh_token", .kind = sync_backend::FaultKind::Status, .status = 503, .body = "down"}));
    // Called directly because sync() would turn the expected error into a test failure.
    auto failed = application::execute_sync_pass(a->store(), services, "sync_run_once");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Supabase Auth returned 503 Service Unavailable: down");
    // The session has two halves, the tokens in the keyring and the signed_in row in the database;
    // both must survive the failed refresh.
    EXPECT_TRUE(*sync::load_sync_token(user_id));
    EXPECT_EQ(a->text("select value from sync_state where key = 'signed_in'"), "true");
    // The next pass refreshes and goes through.
    EXPECT_EQ(sync(*a).state, "synced");
}

// A refresh whose reply ends early, or whose connection closes without a
// reply, never reached a decision of the service: the profile stays signed in
// with its tokens, the status says offline, and once the service answers
// again the next pass refreshes and goes through.
TEST_F(SessionTest, ARefreshCutShortKeepsTheSession) {
    auto a = device("a");
    ASSERT_EQ(sync(*a).state, "synced");
    // One profile serves every reply: the sync that ends each round leaves it signed in and synced
    // for the next.
    for (const auto& [label, reply] : cut_short_refresh_replies()) {
        SCOPED_TRACE(label);
        // Needed in each round, since the previous one ended with a fresh access token that would
        // make a refresh unnecessary.
        backend->revoke_access_tokens(user_id);
        // Revoking happens on the backend, so the keyring still holds the old tokens. This copy
        // must match after the failed pass and differ after the good one.
        const auto tokens = *sync::load_sync_token(user_id);
        // Stands in for the authentication service during one pass: only the authentication URL is
        // pointed at it, and it is put back before the checks because the closing sync() needs the
        // real backend.
        CutShortAuthService auth(reply);
        ::setenv("MARLINDE_SUPABASE_URL", auth.url().c_str(), 1);
        // Runs the pass and the recording of its outcome as separate steps, so that a pass that
        // failed still yields a status to check.
        auto status =
            sync::record_sync_outcome(a->store(), std::nullopt, application::run_cloud_sync_pass(a->store(), services));
        ::setenv("MARLINDE_SUPABASE_URL", backend->supabase_url().c_str(), 1);

        EXPECT_EQ(status.state, "offline") << status.message;
        EXPECT_TRUE(status.signed_in);
        EXPECT_TRUE(status.enabled);
        EXPECT_EQ(status.user_id, user_id);
        EXPECT_EQ(*sync::load_sync_token(user_id), tokens);
        EXPECT_EQ(sync(*a).state, "synced");
        EXPECT_NE(*sync::load_sync_token(user_id), tokens) << "refreshed";
    }
}

TEST_F(SessionTest, GrantsAgainstTheAuthenticationRoutes) {
    // The grants are called directly with this config, without a profile, a keyring or the
    // environment override.
    sync::SyncBackendConfig config{"local-override", backend->api_base_url(), backend->supabase_url(),
                                   backend->client_key()};
    auto transport = net::make_curl_http_transport();
    ASSERT_TRUE(transport) << transport.error().joined();
    // Refers to the object that transport owns, so transport has to stay in scope for all the
    // calls below.
    net::HttpTransport& http = **transport;
    auto session = sync::sign_in_with_password(config, email, password, http);
    ASSERT_TRUE(session) << session.error().joined();
    EXPECT_EQ(session->user_id, user_id);
    EXPECT_EQ(session->account_email, email);
    ASSERT_TRUE(session->refresh_token);
    auto renewed = sync::refresh_supabase_session(config, *session->refresh_token, http);
    ASSERT_TRUE(renewed) << renewed.error().joined();
    EXPECT_EQ(renewed->user_id, user_id);

    // The code exchange of a browser sign-in: the code the authorise step gave for this verifier.
    const std::string verifier = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
    // The authorise step receives only the challenge derived from the verifier; the exchange then
    // presents the verifier itself, which proves that both come from the same client.
    auto code = backend->authorize(user_id, sync_backend::pkce_challenge(verifier));
    ASSERT_TRUE(code) << code.error().joined();
    auto exchanged = sync::exchange_pkce_code(config, *code, verifier, http);
    ASSERT_TRUE(exchanged) << exchanged.error().joined();
    EXPECT_EQ(exchanged->user_id, user_id);
    // Same code and same verifier as the exchange that just succeeded, so only the earlier use can
    // be the reason for the refusal.
    auto replayed = sync::exchange_pkce_code(config, *code, verifier, http);
    ASSERT_FALSE(replayed) << "a code serves once";
    EXPECT_TRUE(replayed.error().is(ErrorKind::Refused)) << replayed.error().joined();

    auto wrong = sync::sign_in_with_password(config, email, "wrong", http);
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().message().starts_with("Supabase Auth returned 400 Bad Request: "))
        << wrong.error().joined();

    auto signed_up = sync::sign_up_with_password(config, "new@example.test", "secret-2", http);
    ASSERT_TRUE(signed_up) << signed_up.error().joined();
    // The result wraps an optional session, so a successful call and a session in it are asserted
    // separately.
    ASSERT_TRUE(*signed_up);
    EXPECT_EQ((*signed_up)->account_email, "new@example.test");

    // Changed last, because every call above needs the right key. Email and password are valid
    // here, so the key alone makes the sign-in fail, and that must not pass for a lost connection.
    config.client_key = "not-the-key";
    auto bad_key = sync::sign_in_with_password(config, email, password, http);
    ASSERT_FALSE(bad_key);
    EXPECT_FALSE(bad_key.error().is(ErrorKind::Offline));
}

}  // namespace
}  // namespace marlinde::sync_e2e
