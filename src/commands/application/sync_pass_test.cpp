/*
 * Drives execute_sync_pass with the fixture's store, an in-memory token store, a fake backend and
 * a scripted refresher. A test queues what should go wrong in bootstrap_faults and what a refresh
 * should answer in refreshes, then calls run(). The backend factory notes each token it is given,
 * so tokens_used shows how many passes got as far as a backend and with which token.
 */
#include "commands/application/sync_pass.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "core/store_facade/sync/sync_state.hpp"
#include "core/testing/sync_test_fixture.hpp"
#include "sync/testing/fake_sync_backend.hpp"
#include "sync/testing/memory_token_store.hpp"

namespace marlinde::application {
namespace {

// Keeps a reference to the fixture's queue because the factory makes a new refresher for each
// refresh, and the remaining replies have to outlive it. refresh() takes the front without a
// check, so a test queues one reply for each refresh it expects.
class ScriptedRefresher final : public sync::SyncSessionRefresher {
public:
    explicit ScriptedRefresher(std::deque<Result<sync::SyncSession>>& replies) : replies_(replies) {}
    Result<sync::SyncSession> refresh(std::string_view) override {
        auto next = std::move(replies_.front());
        replies_.pop_front();
        return next;
    }

private:
    std::deque<Result<sync::SyncSession>>& replies_;
};

// Carries both the marker text and the Unauthorized kind; the 403 case below shows that the marker
// inside a body does not lead to a refresh.
const Error kUnauthorized("sync_unauthorized: sync endpoint sync-bootstrap returned 401 Unauthorized: expired",
                          ErrorKind::Unauthorized);

class SyncPassTest : public marlinde::testing::SyncStoreTest {
protected:
    // The addresses only have to satisfy the configuration check, since the backend and refresher
    // factories ignore the config they receive. The token entry is keyed by the account's user id,
    // so both must say "user_1".
    void SetUp() override {
        ::setenv("MARLINDE_SYNC_API_BASE_URL", "http://127.0.0.1:9/functions/v1", 1);
        ::setenv("MARLINDE_SUPABASE_URL", "http://127.0.0.1:9", 1);
        ::setenv("MARLINDE_SUPABASE_ANON_KEY", "anon", 1);
        ASSERT_TRUE(set_sync_account(store_, SyncAccount{"global", "user_1", std::nullopt}));
        tokens->entries["user_1"] = {"access-1", "refresh-1"};
    }
    // The environment belongs to the whole process; variables left set would reach the tests that
    // run after this one.
    void TearDown() override {
        for (const char* name : {"MARLINDE_SYNC_API_BASE_URL", "MARLINDE_SUPABASE_URL", "MARLINDE_SUPABASE_ANON_KEY"})
            ::unsetenv(name);
    }

    Result<SyncStatus> run() {
        CloudSyncServices services{
            tokens,
            [this](const sync::SyncBackendConfig&, std::string token) -> Result<std::unique_ptr<sync::SyncBackend>> {
                tokens_used.push_back(token);
                auto backend = std::make_unique<sync::testing::FakeSyncBackend>(vault);
                // Each backend takes at most one fault. With one queued, the first pass fails and
                // the second runs clean; with two queued, both passes fail.
                if (!bootstrap_faults.empty()) {
                    backend->fail_next.emplace("bootstrap", bootstrap_faults.front());
                    bootstrap_faults.pop_front();
                }
                return std::unique_ptr<sync::SyncBackend>(std::move(backend));
            },
            [this](const sync::SyncBackendConfig&) -> std::unique_ptr<sync::SyncSessionRefresher> {
                return std::make_unique<ScriptedRefresher>(refreshes);
            },
            {},
        };
        return execute_sync_pass(store_, services, "sync_run_once");
    }

    std::shared_ptr<sync::testing::MemoryTokenStore> tokens = std::make_shared<sync::testing::MemoryTokenStore>();
    std::shared_ptr<sync::testing::FakeVault> vault = std::make_shared<sync::testing::FakeVault>();
    std::deque<Error> bootstrap_faults;
    std::deque<Result<sync::SyncSession>> refreshes;
    std::vector<std::string> tokens_used;
};

TEST_F(SyncPassTest, RunsThePassWithTheStoredToken) {
    auto status = run();
    ASSERT_TRUE(status) << status.error().joined();
    EXPECT_EQ(status->state, "synced");
    EXPECT_EQ(tokens_used, std::vector<std::string>{"access-1"});
}

TEST_F(SyncPassTest, AnUnauthorizedPassRefreshesOnceAndRunsAgain) {
    // The unauthorized error sits as the cause under another message, so the refresh happens only
    // if the check looks further than the outermost text.
    bootstrap_faults = {Error("upload sync asset a", kUnauthorized)};
    refreshes.push_back(sync::SyncSession{"access-2", "refresh-2", "user_1", std::nullopt, "global"});
    auto status = run();
    ASSERT_TRUE(status) << status.error().joined();
    EXPECT_EQ(status->state, "synced");
    // One entry per pass: the first used the stored token, the second the one from the refresh,
    // which also replaced the stored pair.
    EXPECT_EQ(tokens_used, (std::vector<std::string>{"access-1", "access-2"}));
    EXPECT_EQ(tokens->entries["user_1"], (sync::SyncTokenPair{"access-2", "refresh-2"}));

    // Refused twice: the second failure is the answer, with no third pass.
    bootstrap_faults = {kUnauthorized, kUnauthorized};
    refreshes.push_back(sync::SyncSession{"access-3", "refresh-3", "user_1", std::nullopt, "global"});
    tokens_used.clear();
    auto again = run();
    // kUnauthorized has no cause, so joining its chain gives its own message unchanged.
    EXPECT_EQ(marlinde::testing::failure(again), kUnauthorized.message());
    // A third pass would have added a third token.
    EXPECT_EQ(tokens_used.size(), 2u);
}

TEST_F(SyncPassTest, ARefusedRefreshAnswersWithTheSignedOutStatus) {
    bootstrap_faults = {kUnauthorized};
    refreshes.push_back(Error("Supabase Auth returned 400 Bad Request: bad", ErrorKind::Refused));
    auto status = run();
    // The refused refresh is not an error to the caller: the result is a status that says signed
    // out and gives the reason in its message. The pass is not repeated, hence the single token,
    // and the stored pair is gone.
    ASSERT_TRUE(status) << status.error().joined();
    EXPECT_FALSE(status->signed_in);
    EXPECT_EQ(status->message, "reauth_required: Supabase Auth returned 400 Bad Request: bad");
    EXPECT_EQ(tokens_used.size(), 1u);
    EXPECT_FALSE(tokens->entries.contains("user_1"));
}

TEST_F(SyncPassTest, OtherFailuresAreOneTextWithEveryCause) {
    bootstrap_faults = {Error("call sync endpoint sync-bootstrap",
                              Error("error trying to connect: connection refused", ErrorKind::Offline))};
    auto failed = run();
    ASSERT_FALSE(failed);
    // The chain has one element because both causes were folded into the message with ": " between
    // them.
    EXPECT_EQ(failed.error().chain(),
              std::vector<std::string>{"call sync endpoint sync-bootstrap: error trying to connect: "
                                       "connection refused"});
    EXPECT_TRUE(refreshes.empty());

    // A 403 whose body names the marker is no reason to refresh.
    bootstrap_faults = {
        Error("sync endpoint sync-bootstrap returned 403 Forbidden: sync_unauthorized", ErrorKind::Refused)};
    EXPECT_EQ(marlinde::testing::failure(run()),
              "sync endpoint sync-bootstrap returned 403 Forbidden: sync_unauthorized");
}

TEST_F(SyncPassTest, NeedsASignedInAccountThenAConfiguration) {
    tokens->entries.clear();
    // The account is still signed in, so the sign-in check passes and the failure comes from
    // run_pass, which finds no token and stops before it makes a backend.
    EXPECT_EQ(marlinde::testing::failure(run()), "Cloud Sync token missing; sign in again");
    ASSERT_TRUE(clear_sync_account(store_));
    EXPECT_EQ(marlinde::testing::failure(run()), "sign in before running Cloud Sync");
    // Signed out wins over a missing configuration.
    ::setenv("MARLINDE_PROFILE", "work", 1);
    ::unsetenv("MARLINDE_SYNC_API_BASE_URL");
    ::unsetenv("MARLINDE_SUPABASE_URL");
    ::unsetenv("MARLINDE_SUPABASE_ANON_KEY");
    // No backend is configured at this point either, yet the answer is still to sign in:
    // execute_sync_pass checks the account before run_cloud_sync_pass reads the configuration.
    EXPECT_EQ(marlinde::testing::failure(run()), "sign in before running Cloud Sync");
    ::unsetenv("MARLINDE_PROFILE");
    ::setenv("MARLINDE_SUPABASE_URL", "http://127.0.0.1:9", 1);
    ::setenv("MARLINDE_SUPABASE_ANON_KEY", "anon", 1);

    ASSERT_TRUE(set_sync_account(store_, SyncAccount{"global", "user_1", std::nullopt}));
    // Two of the three override variables are set, so the error names the one that is absent
    // rather than calling Cloud Sync unconfigured.
    EXPECT_EQ(marlinde::testing::failure(run()),
              "MARLINDE_SYNC_API_BASE_URL is required with local Cloud Sync override");
    ::unsetenv("MARLINDE_SUPABASE_URL");
    ::unsetenv("MARLINDE_SUPABASE_ANON_KEY");
    ::setenv("MARLINDE_PROFILE", "work", 1);
    // With all three variables unset under this profile, the general message takes the place of
    // the one about the override.
    EXPECT_EQ(marlinde::testing::failure(run()), "Cloud Sync is not configured for this build or profile");
    ::unsetenv("MARLINDE_PROFILE");
    // All five runs above failed before make_backend, so no token was handed out.
    EXPECT_TRUE(tokens_used.empty());
}

}  // namespace
}  // namespace marlinde::application
