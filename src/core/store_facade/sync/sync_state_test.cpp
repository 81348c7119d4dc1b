#include "core/store_facade/sync/sync_state.hpp"

#include <gtest/gtest.h>

#include "core/store_facade/sync/sync_status.hpp"
#include "core/testing/sync_test_fixture.hpp"

namespace marlinde {
namespace {

TEST(SyncStateFromRows, ReadsStrictFlagsTrimmedEmailAndSignedSequence) {
    struct Case {
        SyncStateRows rows;
        bool signed_in;
        std::optional<std::string> email;
        std::int64_t seq;
    };
    const std::vector<Case> cases = {
        {{}, false, std::nullopt, 0},
        {{{"signed_in", "true"}, {"account_email", "  a@b.c \t"}, {"last_pulled_server_seq", "+42"}},
         true,
         "a@b.c",
         42},
        {{{"signed_in", "TRUE"}, {"account_email", "   "}, {"last_pulled_server_seq", "abc"}}, false, std::nullopt, 0},
        {{{"signed_in", "1"}, {"last_pulled_server_seq", "-7"}}, false, std::nullopt, -7},
        {{{"signed_in", " true"}, {"last_pulled_server_seq", "9223372036854775807"}},
         false,
         std::nullopt,
         9223372036854775807},
        {{{"last_pulled_server_seq", "9223372036854775808"}}, false, std::nullopt, 0},
        {{{"last_pulled_server_seq", "+-5"}}, false, std::nullopt, 0},
        {{{"last_pulled_server_seq", "-"}}, false, std::nullopt, 0},
        {{{"last_pulled_server_seq", " 5"}}, false, std::nullopt, 0},
        {{{"last_pulled_server_seq", "5x"}}, false, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto state = sync_state_from_rows(c.rows);
        SCOPED_TRACE(c.rows.empty() ? "empty" : c.rows.front().second);
        EXPECT_EQ(state.signed_in, c.signed_in);
        EXPECT_EQ(state.account_email, c.email);
        EXPECT_EQ(state.last_pulled_server_seq, c.seq);
    }
}

TEST(SyncStateFromRows, DefaultsAndUnknownKeys) {
    auto state = sync_state_from_rows({{"items_fts_trigram_v1", "1"}, {"state", " error "}, {"user_id", " u "}});
    EXPECT_EQ(state.region, "global");
    EXPECT_EQ(state.state, " error ");  // only the e-mail is trimmed
    EXPECT_EQ(state.user_id, " u ");
    EXPECT_FALSE(state.enabled);
    EXPECT_FALSE(state.paused);
}

class SyncStateWriters : public testing::SyncStoreTest {
protected:
    SyncStatus status() { return *get_sync_status(store_); }
    std::vector<std::vector<std::string>> keys() {
        return rows("select key, value from sync_state where key != 'items_fts_trigram_v1' order by key");
    }
};

TEST_F(SyncStateWriters, LifecycleFromSignInToSignOut) {
    auto signed_out = status();
    EXPECT_EQ(signed_out.state, "signed_out");
    EXPECT_EQ(signed_out.message, "Sign in to enable Cloud Sync");
    EXPECT_EQ(signed_out.region, "global");
    EXPECT_EQ(signed_out.last_pulled_server_seq, 0);

    auto signed_in = *set_sync_account(store_, {"global", "user_1", "me@example.com"});
    EXPECT_EQ(signed_in.state, "disabled");
    EXPECT_EQ(signed_in.user_id, "user_1");
    EXPECT_EQ(signed_in.account_email, "me@example.com");

    auto enabled = *enable_sync_session(store_, "vault_1", "device_1");
    EXPECT_EQ(enabled.state, "synced");
    EXPECT_EQ(enabled.message, "Synced");
    EXPECT_EQ(enabled.vault_id, "vault_1");
    EXPECT_EQ(enabled.device_id, "device_1");

    EXPECT_EQ(set_sync_paused(store_, true)->state, "paused");
    EXPECT_EQ(set_sync_paused(store_, false)->state, "synced");

    auto failed = *set_sync_state_message(store_, "offline", "no route");
    EXPECT_EQ(failed.state, "offline");
    EXPECT_EQ(failed.message, "no route");

    auto success = *record_sync_success(store_, -3);
    EXPECT_EQ(success.state, "synced");
    EXPECT_EQ(success.last_pulled_server_seq, -3);
    ASSERT_TRUE(success.last_sync_at);
    EXPECT_TRUE(success.last_sync_at->ends_with("+00:00"));
    EXPECT_EQ(text("select value from sync_state where key = 'message'"), "Synced");
    EXPECT_EQ(count("sync_state where key = 'state'"), 0);

    auto cleared = *clear_sync_account(store_);
    EXPECT_EQ(cleared.state, "signed_out");
    EXPECT_EQ(cleared.last_pulled_server_seq, 0);
    EXPECT_EQ(keys(), (std::vector<std::vector<std::string>>{{"region", "global"}}));
}

TEST_F(SyncStateWriters, AccountWithoutEmailRemovesTheStoredOneAndClearsErrors) {
    ASSERT_TRUE(set_sync_account(store_, {"global", "user_1", "me@example.com"}));
    ASSERT_TRUE(set_sync_state_message(store_, "error", "boom"));
    auto status = *set_sync_account(store_, {"eu", "user_2", std::nullopt});
    EXPECT_EQ(status.account_email, std::nullopt);
    EXPECT_EQ(status.region, "eu");
    EXPECT_EQ(status.state, "disabled");
    EXPECT_EQ(keys(),
              (std::vector<std::vector<std::string>>{{"region", "eu"}, {"signed_in", "true"}, {"user_id", "user_2"}}));
}

TEST_F(SyncStateWriters, ReauthLeavesAnErrorUntilPauseStateChanges) {
    ASSERT_TRUE(set_sync_account(store_, {"global", "user_1", std::nullopt}));
    ASSERT_TRUE(enable_sync_session(store_, "v", "d"));
    auto reauth = *mark_sync_reauth_required(store_, "reauth_required: token expired");
    EXPECT_EQ(reauth.state, "error");
    EXPECT_EQ(reauth.message, "reauth_required: token expired");
    EXPECT_FALSE(reauth.signed_in);
    EXPECT_FALSE(reauth.enabled);
    auto resumed = *set_sync_paused(store_, false);
    EXPECT_EQ(resumed.state, "signed_out");
    EXPECT_EQ(resumed.message, "Sign in to enable Cloud Sync");
}

TEST_F(SyncStateWriters, SyncingStatusIsNotStored) {
    ASSERT_TRUE(set_sync_account(store_, {"global", "user_1", std::nullopt}));
    auto syncing = *syncing_sync_status(store_);
    EXPECT_EQ(syncing.state, "syncing");
    EXPECT_EQ(syncing.message, "Cloud Sync is syncing");
    EXPECT_EQ(status().state, "disabled");
}

TEST_F(SyncStateWriters, KeyIsUpserted) {
    {
        auto db = lock();
        ASSERT_TRUE(set_sync_state_value(db, "device_id", "one"));
        ASSERT_TRUE(set_sync_state_value(db, "device_id", "two"));
    }
    EXPECT_EQ(rows("select value from sync_state where key = 'device_id'"),
              (std::vector<std::vector<std::string>>{{"two"}}));
}

TEST_F(SyncStateWriters, FailedKeyWriteKeepsEarlierKeysAndStops) {
    exec(
        "create trigger refuse_vault before insert on sync_state when new.key = 'vault_id' "
        "begin select raise(abort, 'vault refused'); end");
    auto result = enable_sync_session(store_, "v", "d");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "set sync state vault_id");
    EXPECT_EQ(result.error().chain().back(), "vault refused");
    EXPECT_EQ(keys(), (std::vector<std::vector<std::string>>{{"enabled", "true"}, {"paused", "false"}}));
}

TEST_F(SyncStateWriters, FailedDeletesNameTheirStep) {
    exec("insert into sync_state (key, value) values ('state', 'error'), ('user_id', 'u')");
    exec(
        "create trigger keep_state before delete on sync_state when old.key in ('state', 'user_id') "
        "begin select raise(abort, 'kept'); end");
    EXPECT_EQ(testing::failure(set_sync_paused(store_, true)), "clear sync transient state while changing pause state");
    EXPECT_EQ(testing::failure(set_sync_account(store_, {"global", "u", "e"})), "clear sync error state");
    EXPECT_EQ(testing::failure(record_sync_success(store_, 1)), "clear sync state override");
    auto cleared = clear_sync_account(store_);
    EXPECT_EQ(cleared.error().message(), "clear sync state key user_id");
    // Keys before user_id are gone; later ones were never touched.
    EXPECT_EQ(count("sync_state where key in ('signed_in', 'enabled', 'paused')"), 0);
    EXPECT_EQ(count("sync_state where key in ('last_sync_at', 'message')"), 2);
}

TEST_F(SyncStateWriters, UnreadableTableFailsTheRead) {
    exec("drop table sync_state");
    EXPECT_EQ(testing::failure(load_sync_state(store_)), "prepare sync state query");
    exec("create table sync_state (key text primary key, value)");
    exec("insert into sync_state (key, value) values ('signed_in', 1)");
    EXPECT_EQ(testing::failure(load_sync_state(store_)), "map sync state");
}

}  // namespace
}  // namespace marlinde
