/*
 * Checks the pause, resume and sign-out steps by the status they return, the log lines they write
 * and what happens to the token entry. The fixture begins with an enabled, signed-in account, and
 * the steps then act on that one store in turn. A separate test pins the exact text of the success
 * line.
 */
#include "commands/application/sync_steps.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "commands/application/sync_logging.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/testing/log_capture.hpp"
#include "core/testing/sync_sign_in.hpp"
#include "core/testing/sync_test_fixture.hpp"
#include "sync/testing/memory_token_store.hpp"

namespace marlinde::application {
namespace {

class SyncAccountStepsTest : public marlinde::testing::SyncStoreTest {
protected:
    // The order counts: enable_sync_session is given the sign-in read back from the store, so the
    // account has to be stored first.
    void SetUp() override {
        ASSERT_TRUE(set_sync_account(store_, SyncAccount{"global", "user_1", std::nullopt}));
        ASSERT_TRUE(enable_sync_session(store_, marlinde::testing::stored_sign_in(store_), "vault_1", "device_1"));
        tokens.entries["user_1"] = {"access-1", "refresh-1"};
    }
    sync::testing::MemoryTokenStore tokens;
};

TEST_F(SyncAccountStepsTest, EachStepIsLoggedAsItsCommandAroundTheStoredChange) {
    struct Case {
        std::string_view command;
        std::function<Result<SyncStatus>()> step;
        std::string_view state;
    };
    // The cases share one store and run in this order: resume undoes the pause before it, and
    // sign-out comes last because it clears the account.
    const Case cases[] = {
        {"sync_pause", [&] { return execute_sync_pause(store_); }, "paused"},
        {"sync_resume", [&] { return execute_sync_resume(store_); }, "synced"},
        {"sync_sign_out", [&] { return execute_sync_sign_out(store_, tokens); }, "signed_out"},
    };
    for (const auto& c : cases) {
        // A new capture for each step, so the count below covers that step's lines alone.
        marlinde::testing::LogCapture logs;
        auto status = c.step();
        ASSERT_TRUE(status) << c.command << ": " << status.error().joined();
        EXPECT_EQ(status->state, c.state) << c.command;
        auto lines = logs.at(LogLevel::Info);
        // The start and the success line. A failure line is logged as Error and would leave just
        // one line at Info.
        ASSERT_EQ(lines.size(), 2u) << c.command;
        EXPECT_EQ(lines[0].message, "Cloud Sync command started command=" + std::string(c.command));
        // Only the front of the summary is compared; the full line is checked in
        // SuccessLineCarriesTheStatusSummary.
        EXPECT_TRUE(lines[1].message.starts_with("Cloud Sync command succeeded command=" + std::string(c.command) +
                                                 " state=" + std::string(c.state)))
            << lines[1].message;
    }
}

TEST_F(SyncAccountStepsTest, SignOutRemovesTheTokenAndATokenThatStaysDoesNotKeepTheAccount) {
    auto signed_out = execute_sync_sign_out(store_, tokens);
    ASSERT_TRUE(signed_out) << signed_out.error().joined();
    EXPECT_FALSE(signed_out->signed_in);
    EXPECT_FALSE(tokens.entries.contains("user_1"));

    ASSERT_TRUE(set_sync_account(store_, SyncAccount{"global", "user_1", std::nullopt}));
    tokens.entries["user_1"] = {"access-1", "refresh-1"};
    // Second round with a token store that refuses the removal. The step ignores that result and
    // still answers signed out, with the user id cleared from the state.
    tokens.fail_remove = true;
    signed_out = execute_sync_sign_out(store_, tokens);
    ASSERT_TRUE(signed_out) << signed_out.error().joined();
    EXPECT_FALSE(signed_out->signed_in);
    EXPECT_FALSE(load_sync_state(store_)->user_id);
    // One removal per sign-out so far, the failed attempt included.
    EXPECT_EQ(tokens.removes, 2);

    // Signed out already: there is no entry to remove.
    ASSERT_TRUE(execute_sync_sign_out(store_, tokens));
    // The stored state no longer has a user id, so the step skips the token store and the count
    // stays at 2.
    EXPECT_EQ(tokens.removes, 2);
}

TEST(SyncLogging, SuccessLineCarriesTheStatusSummary) {
    marlinde::testing::LogCapture logs;
    SyncStatus status;
    status.state = "synced";
    status.enabled = true;
    status.signed_in = true;
    status.pending_count = 2;
    status.last_pulled_server_seq = 7;
    log_sync_command_succeeded("sync_run_once", status);
    auto lines = logs.at(LogLevel::Info);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].target, "marlinde_desktop::sync");
    EXPECT_EQ(lines[0].message,
              "Cloud Sync command succeeded command=sync_run_once state=synced enabled=true signed_in=true "
              "region=global pending_count=2 last_pulled_server_seq=7 last_sync_at=<none>");
}

}  // namespace
}  // namespace marlinde::application
