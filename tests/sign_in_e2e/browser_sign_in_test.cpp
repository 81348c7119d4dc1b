// Browser sign-in as a user goes through it: the desktop's begin step starts
// the listener, the test acts as the browser on the loopback pages and the
// backend's sign-in page, and the signed-in profile then syncs from the
// command line with the tokens the listener left in the Secret Service.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "cli/cli_run.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/testing/temp_dir.hpp"
#include "net/curl_http_transport.hpp"
#include "sync/auth/browser_auth_listener.hpp"
#include "sync/testing/begun_sign_in.hpp"
#include "sync/testing/recording_sync_status_emitter.hpp"
#include "sync_backend/test_backend.hpp"
#include "sync_backend/testing/http_client.hpp"

namespace marlinde::sync {
namespace {

// A test calls start_backend() first, since begin() and the expect helpers use the running
// backend. The helpers then share one database path, one pending cell and one emitter, so what a
// sign-in leaves behind can be checked from outside.
class BrowserSignInTest : public ::testing::Test {
protected:
    void start_backend(sync_backend::BackendOptions options = {}) {
        auto started = sync_backend::TestBackend::start(options);
        ASSERT_TRUE(started) << started.error().joined();
        backend_ = std::move(*started);
        // The addresses are known only once the backend runs. The list is kept because it is used
        // three times: set here, handed to the command-line run, and unset in TearDown.
        env_ = {{"MARLINDE_SYNC_API_BASE_URL", backend_->api_base_url()},
                {"MARLINDE_SUPABASE_URL", backend_->supabase_url()},
                {"MARLINDE_SUPABASE_PUBLISHABLE_KEY", backend_->client_key()},
                {"MARLINDE_DB", db_.string()}};
        // The last argument replaces values already in the environment, so the settings of the
        // machine running the test do not win. This has to happen before begin() loads its
        // configuration.
        for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
    }

    // Runs after failed assertions too, so backend_ may still be null here.
    void TearDown() override {
        sign_in_.reset();
        // The Secret Service entry is not part of the temporary folder and has to be deleted by
        // name of the user id. The result is ignored because a test may end before a token is
        // stored.
        if (backend_)
            if (auto user = backend_->user_id_of(email_)) (void)delete_sync_token(*user);
        for (const auto& [name, value] : env_) ::unsetenv(name.c_str());
    }

    // The desktop's begin command with the listener of the configured backend.
    void begin() {
        auto config = require_sync_backend_config();
        ASSERT_TRUE(config) << config.error().joined();
        // Ends the previous sign-in before the next is built. Assignment alone would destroy the
        // old object only after the new one exists, with both on the same pending cell.
        sign_in_.reset();
        // The callback refers to the local config, so it can be called only while begin() runs.
        // Token store and transport are the real ones; just the status emitter is a recording one.
        sign_in_ = std::make_unique<testing::BegunSignIn>(
            *config, pending_, [&](BrowserAuthSocket socket, const BrowserAuthRequest& request) {
                return browser_auth_listener_setup(std::move(socket), pending_, *config, request.state, emitter_,
                                                   std::make_shared<SecretServiceTokenStore>(),
                                                   net::make_curl_http_transport);
            });
    }

    // The state comes from the current sign-in, so after a second begin() the new one is sent. The
    // e-mail is encoded because of its @, giving me%40example.test; the password has no character
    // that needs it. The extra text is appended as it is and must bring its own leading ampersand.
    std::string post_form(const std::string& mode, const std::string& extra = "") {
        return sign_in_->post_form("state=" + sign_in_->request().state + "&mode=" + mode +
                                   "&email=" + form_urlencode_value(email_) + "&password=" + password_ + extra);
    }

    // Called before the stored results are read, so they are checked after the listener is done.
    void expect_listener_ended() { sign_in_->expect_ended(); }

    // The stored account and its entry in the Secret Service.
    void expect_signed_in() {
        auto user = backend_->user_id_of(email_);
        ASSERT_TRUE(user);
        auto tokens = load_sync_token(*user);
        ASSERT_TRUE(tokens) << tokens.error().joined();
        // Two levels are checked: the outer result says whether the lookup worked, the inner one
        // whether an entry exists.
        ASSERT_TRUE(*tokens);
        EXPECT_FALSE((*tokens)->access_token.empty());
        EXPECT_TRUE((*tokens)->refresh_token);
        auto store = open_local_store_at(db_);
        ASSERT_TRUE(store);
        auto state = load_sync_state(*store);
        EXPECT_TRUE(state->signed_in);
        EXPECT_EQ(state->user_id, *user);
        EXPECT_EQ(state->account_email, email_);
        // back() needs a non-empty list. Only the last status counts; earlier ones are not
        // compared.
        ASSERT_FALSE(emitter_->emitted().empty());
        EXPECT_TRUE(emitter_->emitted().back().signed_in);
        // A finished sign-in leaves the pending cell empty, so copying from it fails just as if
        // none had been started.
        auto pending = copy_pending_browser_auth(*pending_);
        ASSERT_FALSE(pending);
        EXPECT_EQ(pending.error().message(), kBrowserAuthNotStartedMessage);
    }

    void expect_run_once_syncs() {
        cli_test::Env env;
        for (const auto& [name, value] : env_) env[name] = value;
        auto run = cli_test::run_marlinde({"sync", "run-once", "--db", db_.string()}, env, tmp_.path());
        // Checked before parsing, so a failed run shows its error output instead of a JSON
        // exception.
        ASSERT_EQ(run.status, 0) << run.err;
        auto status = nlohmann::json::parse(run.out);
        EXPECT_EQ(status.at("state"), "synced") << run.out;
        EXPECT_EQ(status.at("signedIn"), true);
        EXPECT_EQ(status.at("userId"), *backend_->user_id_of(email_));
    }

    marlinde::testing::TempDir tmp_;
    // Built from tmp_, which therefore has to be declared before it.
    std::filesystem::path db_ = tmp_ / "marlinde.sqlite";
    std::unique_ptr<sync_backend::TestBackend> backend_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::string email_ = "me@example.test";
    std::string password_ = "secret-1";
    SharedPendingBrowserAuth pending_ = make_pending_browser_auth_cell();
    std::shared_ptr<testing::RecordingSyncStatusEmitter> emitter_ =
        std::make_shared<testing::RecordingSyncStatusEmitter>();
    // Declared last so that it is destroyed first, while the cell and the emitter still exist.
    std::unique_ptr<testing::BegunSignIn> sign_in_;
};

// Here the password goes to the backend's page and the listener sees only the callback; the other
// test posts it to the listener's own form.
TEST_F(BrowserSignInTest, ThroughTheBackendsSignInPageAndTheCallback) {
    start_backend();
    ASSERT_TRUE(backend_->create_user(email_, password_));
    begin();
    EXPECT_TRUE(sign_in_->get(sign_in_->start_target()).starts_with("HTTP/1.1 200 OK"));
    const BrowserAuthRequest& request_ = sign_in_->request();

    // The backend's page of the authorisation URL, and its form posted with the account.
    const std::string origin = backend_->base_url();
    // The prefix is asserted first because the request below cuts it off by length and sends only
    // the path and query to the backend's port.
    ASSERT_TRUE(request_.authorization_url.starts_with(origin));
    sync_backend::testing::HttpClient browser(backend_->port());
    auto page = browser.get(request_.authorization_url.substr(origin.size()));
    ASSERT_EQ(page.status, 200) << page.body;
    // The page gets the challenge derived from the verifier, never the verifier itself.
    auto redirect = browser.post_form("/functions/v1/auth-browser-authorize",
                                      {{"state", request_.state},
                                       {"redirect_uri", request_.redirect_uri},
                                       {"code_challenge", pkce_code_challenge(request_.code_verifier)},
                                       {"code_challenge_method", "S256"},
                                       {"email", email_},
                                       {"password", password_}});
    ASSERT_EQ(redirect.status, 303) << redirect.body;
    const std::string loopback = "http://127.0.0.1:" + std::to_string(sign_in_->port());
    // The redirect is not followed automatically: its target must be this listener's port, and the
    // part after the origin, starting with /auth/callback?, is then requested by hand.
    ASSERT_TRUE(redirect.location.starts_with(loopback + "/auth/callback?")) << redirect.location;

    std::string done = sign_in_->get(redirect.location.substr(loopback.size()));
    EXPECT_NE(done.find("Cloud Sync sign-in complete"), std::string::npos) << done;
    expect_listener_ended();
    expect_signed_in();
    expect_run_once_syncs();
}

TEST_F(BrowserSignInTest, SignUpAwaitingConfirmationThenLoginOnTheListenersForm) {
    start_backend({.signup_requires_confirmation = true});
    begin();
    std::string sign_up = post_form("signup", "&password_confirm=" + password_);
    EXPECT_NE(sign_up.find("Confirm your email"), std::string::npos) << sign_up;
    expect_listener_ended();
    // The user exists by now but has no stored token. value() throws if the lookup itself fails,
    // so an error is not taken for a missing entry.
    EXPECT_FALSE(load_sync_token(*backend_->user_id_of(email_)).value());

    // Once the address is confirmed, a new sign-in logs in with the same account.
    ASSERT_TRUE(backend_->confirm_user(email_));
    begin();
    std::string login = post_form("login");
    EXPECT_NE(login.find("Cloud Sync sign-in complete"), std::string::npos) << login;
    expect_listener_ended();
    expect_signed_in();
    expect_run_once_syncs();
}

}  // namespace
}  // namespace marlinde::sync
