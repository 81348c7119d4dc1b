/*
 * Checks the stored sync state at three levels: raw rows decoded into SyncState, the writers run
 * in turn on a test store, and the sign-in check in front of a pass's writes. The row tests need
 * no store. The writer tests look at the returned SyncStatus and then at the table itself through
 * SQL, so both the derived answer and the rows left behind are fixed. The sign-in tests take a
 * sign-in, change the account behind it and expect the write to be refused with the store
 * unchanged. An account has to be stored before sign_in() is used.
 */
#include "core/store_facade/sync/sync_state.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/store_facade/sync/journal_exchange.hpp"
#include "core/store_facade/sync/sync_status.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "core/store_facade/sync_apply/snapshot.hpp"
#include "core/testing/sync_sign_in.hpp"
#include "core/testing/sync_test_fixture.hpp"

namespace marlinde {
namespace {

// A sequence number has to be used up whole: one optional sign, then digits. "+42" gives 42 and
// "-7" gives -7, while "+-5", "-", " 5" and "5x" give 0. The largest 64-bit value is kept, and one
// more gives 0 rather than wrapping or stopping at the limit.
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
        // The trace names a case by its first row's value. front() on an empty vector is
        // undefined, so the case without rows needs its own label.
        SCOPED_TRACE(c.rows.empty() ? "empty" : c.rows.front().second);
        EXPECT_EQ(state.signed_in, c.signed_in);
        EXPECT_EQ(state.account_email, c.email);
        EXPECT_EQ(state.last_pulled_server_seq, c.seq);
    }
}

// No region row is given, so "global" comes from the member's initial value in SyncState. The
// unknown key must neither fail the decoding nor touch a field.
TEST(SyncStateFromRows, DefaultsAndUnknownKeys) {
    auto state = sync_state_from_rows({{"items_fts_trigram_v1", "1"}, {"state", " error "}, {"user_id", " u "}});
    EXPECT_EQ(state.region, "global");
    EXPECT_EQ(state.state, " error ");  // only the e-mail is trimmed
    EXPECT_EQ(state.user_id, " u ");
    EXPECT_FALSE(state.enabled);
    EXPECT_FALSE(state.paused);
}

// status() and sign_in() read the store at each call and keep nothing, so a test sees the effect
// of the writer it called just before.
class SyncStateWriters : public testing::SyncStoreTest {
protected:
    // Takes the value without checking the result, so it fits only tests in which the table can be
    // read.
    SyncStatus status() { return *get_sync_status(store_); }
    // Every key with its value; a sign-in generation (random) as "<generation>".
    std::vector<std::vector<std::string>> keys() {
        // The generation differs from run to run; fixed text in its place still shows that the key
        // exists. The order by key lets a test compare the whole list, and the search index's key
        // is left out because it is no part of the sync state.
        return rows(
            "select key, case key when 'sign_in_generation' then '<generation>' else value end from sync_state "
            "where key != 'items_fts_trigram_v1' order by key");
    }
    // Gives the sign-in stored at this moment. One kept across a later set_sync_account no longer
    // matches the store.
    SyncSignIn sign_in() { return testing::stored_sign_in(store_); }
};

// Each step builds on the rows left by the one before, so the order of the calls is part of the
// test.
TEST_F(SyncStateWriters, LifecycleFromSignInToSignOut) {
    auto signed_out = status();
    EXPECT_EQ(signed_out.state, "signed_out");
    EXPECT_EQ(signed_out.message, "Sign in to enable Cloud Sync");
    EXPECT_EQ(signed_out.region, "global");
    EXPECT_EQ(signed_out.last_pulled_server_seq, 0);

    // Signing in does not turn sync on: "enabled" is still false, which gives "disabled" until
    // enable_sync_session runs.
    auto signed_in = *set_sync_account(store_, {"global", "user_1", "me@example.com"});
    EXPECT_EQ(signed_in.state, "disabled");
    EXPECT_EQ(signed_in.user_id, "user_1");
    EXPECT_EQ(signed_in.account_email, "me@example.com");

    auto enabled = *enable_sync_session(store_, sign_in(), "vault_1", "device_1");
    EXPECT_EQ(enabled.state, "synced");
    EXPECT_EQ(enabled.message, "Synced");
    EXPECT_EQ(enabled.vault_id, "vault_1");
    EXPECT_EQ(enabled.device_id, "device_1");
    // A device registered now waits for its first full state; a registered one keeps what it has.
    EXPECT_TRUE(load_sync_state(store_)->bootstrap_pending);
    // With the flag cleared first, the second enable could only leave it or set it anew. It stays
    // false because a device id is already stored; otherwise each later enable would ask for the
    // first full state again.
    ASSERT_TRUE(record_sync_bootstrap(store_, sign_in()));
    ASSERT_TRUE(enable_sync_session(store_, sign_in(), "vault_1", "device_1"));
    EXPECT_FALSE(load_sync_state(store_)->bootstrap_pending);

    EXPECT_EQ(set_sync_paused(store_, true)->state, "paused");
    EXPECT_EQ(set_sync_paused(store_, false)->state, "synced");

    // This stored state hides the computed "synced" until a later write removes it, here
    // record_sync_success.
    auto failed = *set_sync_state_message(store_, "offline", "no route");
    EXPECT_EQ(failed.state, "offline");
    EXPECT_EQ(failed.message, "no route");

    // The sequence is kept as given, even when negative. Success also deletes the stored
    // "offline", so the state is computed again.
    auto success = *record_sync_success(store_, sign_in(), -3);
    EXPECT_EQ(success.state, "synced");
    EXPECT_EQ(success.last_pulled_server_seq, -3);
    ASSERT_TRUE(success.last_sync_at);
    EXPECT_TRUE(success.last_sync_at->ends_with("+00:00"));
    // The message row stays after a success, replacing "no route". It is not shown by itself,
    // since derive_sync_status reads it only beside a stored state.
    EXPECT_EQ(text("select value from sync_state where key = 'message'"), "Synced");
    EXPECT_EQ(count("sync_state where key = 'state'"), 0);
    // A pass that stopped at its bound of pages: pending until one gets to the end.
    auto cut_short = *record_sync_success(store_, sign_in(), 5, true);
    EXPECT_EQ(cut_short.state, "pending");
    EXPECT_EQ(cut_short.message, "More changes wait on the server");
    EXPECT_EQ(record_sync_success(store_, sign_in(), 6)->state, "synced");
    // Sets the mark once more, so that the sign-out below has it to remove.
    ASSERT_EQ(record_sync_success(store_, sign_in(), 5, true)->state, "pending");

    auto cleared = *clear_sync_account(store_);
    EXPECT_EQ(cleared.state, "signed_out");
    EXPECT_EQ(cleared.last_pulled_server_seq, 0);
    // The full list proves that account, device, sequence, generation, message and the mark for
    // more changes are all gone. Only the region outlives a sign-out.
    EXPECT_EQ(keys(), (std::vector<std::vector<std::string>>{{"region", "global"}}));
}

// The second sign-in has no e-mail, so the first user's row has to be deleted; left in place,
// user_2 would be shown with user_1's address. The stored "error" and "boom" must go as well, or
// they would hide the computed "disabled".
TEST_F(SyncStateWriters, AccountWithoutEmailRemovesTheStoredOneAndClearsErrors) {
    ASSERT_TRUE(set_sync_account(store_, {"global", "user_1", "me@example.com"}));
    ASSERT_TRUE(set_sync_state_message(store_, "error", "boom"));
    auto status = *set_sync_account(store_, {"eu", "user_2", std::nullopt});
    EXPECT_EQ(status.account_email, std::nullopt);
    EXPECT_EQ(status.region, "eu");
    EXPECT_EQ(status.state, "disabled");
    EXPECT_EQ(
        keys(),
        (std::vector<std::vector<std::string>>{
            {"region", "eu"}, {"sign_in_generation", "<generation>"}, {"signed_in", "true"}, {"user_id", "user_2"}}));
}

// Both flags are false after this call, which alone would compute "signed_out". The stored "error"
// wins, so the user still sees the reason. set_sync_paused deletes that stored state even when it
// is given false, and the computed state shows again.
TEST_F(SyncStateWriters, ReauthLeavesAnErrorUntilPauseStateChanges) {
    ASSERT_TRUE(set_sync_account(store_, {"global", "user_1", std::nullopt}));
    ASSERT_TRUE(enable_sync_session(store_, sign_in(), "v", "d"));
    auto reauth = *mark_sync_reauth_required(store_, "reauth_required: token expired");
    EXPECT_EQ(reauth.state, "error");
    EXPECT_EQ(reauth.message, "reauth_required: token expired");
    EXPECT_FALSE(reauth.signed_in);
    EXPECT_FALSE(reauth.enabled);
    auto resumed = *set_sync_paused(store_, false);
    EXPECT_EQ(resumed.state, "signed_out");
    EXPECT_EQ(resumed.message, "Sign in to enable Cloud Sync");
}

// "syncing" exists only in the returned value. The next plain read computes "disabled", as an
// account is stored but sync is not enabled.
TEST_F(SyncStateWriters, SyncingStatusIsNotStored) {
    ASSERT_TRUE(set_sync_account(store_, {"global", "user_1", std::nullopt}));
    auto syncing = *syncing_sync_status(store_);
    EXPECT_EQ(syncing.state, "syncing");
    EXPECT_EQ(syncing.message, "Cloud Sync is syncing");
    EXPECT_EQ(status().state, "disabled");
}

TEST_F(SyncStateWriters, KeyIsUpserted) {
    {
        // Both writes share the lock held by this block, which ends before the query below runs.
        auto db = lock();
        ASSERT_TRUE(set_sync_state_value(db, "device_id", "one"));
        ASSERT_TRUE(set_sync_state_value(db, "device_id", "two"));
    }
    EXPECT_EQ(rows("select value from sync_state where key = 'device_id'"),
              (std::vector<std::vector<std::string>>{{"two"}}));
}

// Contrasts two kinds of writer. set_sync_account writes key by key, so a failure leaves the
// earlier keys in place; enable_sync_session is one transaction, so a failure leaves none of its
// writes.
TEST_F(SyncStateWriters, FailedKeyWriteStopsAndAPassWriteLeavesNothing) {
    // The trigger makes a single key unwritable, which stops the writer at a chosen step. The
    // error's message names that step, and the trigger's own text comes last in the chain.
    exec(
        "create trigger refuse_user before insert on sync_state when new.key = 'user_id' "
        "begin select raise(abort, 'user refused'); end");
    auto account = set_sync_account(store_, {"global", "user_1", std::nullopt});
    ASSERT_FALSE(account);
    EXPECT_EQ(account.error().message(), "set sync state user_id");
    EXPECT_EQ(account.error().chain().back(), "user refused");
    // Key by key: the generation comes first, so no earlier sign-in's pass writes after this.
    EXPECT_EQ(keys(), (std::vector<std::vector<std::string>>{
                          {"region", "global"}, {"sign_in_generation", "<generation>"}, {"signed_in", "true"}}));

    exec("drop trigger refuse_user");
    // A complete sign-in is needed from here on: enable_sync_session checks it before it reaches
    // the vault id.
    ASSERT_TRUE(set_sync_account(store_, {"global", "user_1", std::nullopt}));
    exec(
        "create trigger refuse_vault before insert on sync_state when new.key = 'vault_id' "
        "begin select raise(abort, 'vault refused'); end");
    // Taken after the sign-in, so that a difference could come only from the failed enable.
    auto before = keys();
    auto enabled = enable_sync_session(store_, sign_in(), "v", "d");
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().message(), "set sync state vault_id");
    EXPECT_EQ(keys(), before);
}

TEST_F(SyncStateWriters, FailedDeletesNameTheirStep) {
    // The rows have to exist first: SQLite runs a delete trigger once for each deleted row, so
    // without them nothing would be refused.
    exec("insert into sync_state (key, value) values ('state', 'error'), ('user_id', 'u')");
    exec(
        "create trigger keep_state before delete on sync_state when old.key in ('state', 'user_id') "
        "begin select raise(abort, 'kept'); end");
    EXPECT_EQ(testing::failure(set_sync_paused(store_, true)), "clear sync transient state while changing pause state");
    EXPECT_EQ(testing::failure(set_sync_account(store_, {"global", "u", "e"})), "clear sync error state");
    // The account's keys before the failing delete stay: it is signed in.
    EXPECT_EQ(testing::failure(record_sync_success(store_, sign_in(), 1)), "clear sync state override");
    // The deletion of "state" failed, and the time of this success was rolled back with it.
    EXPECT_EQ(count("sync_state where key = 'last_sync_at'"), 0) << "one transaction";
    // Sign-out deletes key by key and stops at the first failure, so the keys removed before it
    // are not brought back.
    auto cleared = clear_sync_account(store_);
    EXPECT_EQ(cleared.error().message(), "clear sync state key user_id");
    // Keys before user_id are gone; later ones were never touched.
    EXPECT_EQ(count("sync_state where key in ('signed_in', 'enabled', 'paused')"), 0);
    EXPECT_EQ(count("sync_state where key in ('account_email', 'sign_in_generation')"), 2);
}

// The two failures come from different steps. A missing table already fails when the query is
// prepared. The new table's value column has no type, so SQLite keeps 1 as an integer, and the row
// fails only when it is mapped; a text column would have turned it into "1".
TEST_F(SyncStateWriters, UnreadableTableFailsTheRead) {
    exec("drop table sync_state");
    EXPECT_EQ(testing::failure(load_sync_state(store_)), "prepare sync state query");
    exec("create table sync_state (key text primary key, value)");
    exec("insert into sync_state (key, value) values ('signed_in', 1)");
    EXPECT_EQ(testing::failure(load_sync_state(store_)), "map sync state");
}

// Every write of a pass checks, in its own transaction, that the sign-in the
// pass began with is still the stored one; once it is not, nothing is written.
TEST(SyncSignInChecks, PassWritesNeedTheirSignInToLast) {
    using Write = std::function<Result<void>(LocalStore&, const SyncSignIn&)>;
    // The writes return results of different types. This drops the value and keeps the error, so
    // that they fit one table.
    auto done = [](auto result) -> Result<void> {
        if (!result) return std::move(result).error();
        return ok();
    };
    // An item the store does not hold, so the dump would change if this event were applied in
    // spite of the check.
    const SyncEvent pulled{"op_remote",
                           "item",
                           "item_remote",
                           "item.create",
                           6,
                           json::JsonValueText(nlohmann::json{{"body", "remote"}}),
                           "2026-01-01T00:00:00+00:00",
                           5};
    const SyncSnapshot snapshot{6, "2026-01-01T00:00:00+00:00", {}, {}, {}};
    // The values differ from those stored below, such as "v2" and "d2" against "v1" and "d1", so a
    // write that slipped through would show in the dump. The lambdas hold the event and the
    // snapshot by reference, and both outlive the loops.
    const std::pair<const char*, Write> writes[] = {
        {"enable", [&](LocalStore& st, const SyncSignIn& s) { return done(enable_sync_session(st, s, "v2", "d2")); }},
        {"bootstrap", [&](LocalStore& st, const SyncSignIn& s) { return done(record_sync_bootstrap(st, s)); }},
        {"success", [&](LocalStore& st, const SyncSignIn& s) { return done(record_sync_success(st, s, 9)); }},
        {"failure",
         [&](LocalStore& st, const SyncSignIn& s) { return done(set_sync_state_message(st, s, "error", "x")); }},
        {"renewal",
         [&](LocalStore& st, const SyncSignIn& s) {
             return done(renew_sync_account(st, s, {"global", "user_1", "n"}));
         }},
        {"lost session", [&](LocalStore& st, const SyncSignIn& s) { return done(end_sync_sign_in(st, s, "gone")); }},
        {"push marks",
         [&](LocalStore& st, const SyncSignIn& s) {
             return mark_sync_events_pushed(st, s, {{"op_1", 3}});
         }},
        {"pulled page",
         [&](LocalStore& st, const SyncSignIn& s) {
             const PulledSyncEvent page[] = {pulled};
             return done(apply_pulled_sync_events(st, &s, page, nullptr));
         }},
        {"snapshot", [&](LocalStore& st,
                         const SyncSignIn& s) { return done(apply_bootstrap_snapshot(st, s, snapshot, {}, nullptr)); }},
    };
    using Change = std::function<void(LocalStore&)>;
    // Five ways for the stored sign-in to end. Two of them leave user_1 signed in, so the user id
    // still matches and only the generation tells the new sign-in from the one the pass carries.
    const std::pair<const char*, Change> changes[] = {
        {"signed out", [](LocalStore& st) { ASSERT_TRUE(clear_sync_account(st)); }},
        {"signed in as another user",
         [](LocalStore& st) {
             ASSERT_TRUE(set_sync_account(st, {"global", "user_2", std::nullopt}));
         }},
        {"signed out and in again",
         [](LocalStore& st) {
             ASSERT_TRUE(clear_sync_account(st));
             ASSERT_TRUE(set_sync_account(st, {"global", "user_1", std::nullopt}));
         }},
        {"signed in again",
         [](LocalStore& st) {
             ASSERT_TRUE(set_sync_account(st, {"global", "user_1", "e"}));
         }},
        {"marked for a new sign-in", [](LocalStore& st) { ASSERT_TRUE(mark_sync_reauth_required(st, "expired")); }},
    };
    // Nine writes meet five changes, which makes 45 pairs, and each write then runs once more with
    // its sign-in untouched.
    for (const auto& [write_name, write] : writes) {
        for (const auto& [change_name, change] : changes) {
            SCOPED_TRACE(std::string(write_name) + ", " + change_name);
            // A new store for each pair, so that no pair sees the rows of another.
            testing::SyncTestStore s;
            ASSERT_TRUE(set_sync_account(s.store_, {"global", "user_1", std::nullopt}));
            ASSERT_TRUE(enable_sync_session(s.store_, testing::stored_sign_in(s.store_), "v1", "d1"));
            s.add_op({.id = "op_1"});
            // Has to be taken before the change. Read afterwards, it could match the new sign-in,
            // and the write would rightly go through.
            const SyncSignIn pass = testing::stored_sign_in(s.store_);
            change(s.store_);
            // Taken after the change, so the comparison below covers the refused write alone.
            auto before = s.dump();
            auto refused = write(s.store_, pass);
            ASSERT_FALSE(refused);
            // The text is spelled out instead of using kSignedOutDuringRunMessage, so a changed
            // constant fails here.
            EXPECT_EQ(refused.error().message(), "Cloud Sync was signed out during the run");
            EXPECT_TRUE(refused.error().is(ErrorKind::SignInChanged));
            EXPECT_EQ(s.dump(), before);
        }
        // The counterpart: the same write has to succeed while the sign-in lasts, which shows that
        // the refusals above come from the check and not from the arguments.
        SCOPED_TRACE(std::string(write_name) + ", unchanged");
        testing::SyncTestStore s;
        ASSERT_TRUE(set_sync_account(s.store_, {"global", "user_1", std::nullopt}));
        s.add_op({.id = "op_1"});
        auto written = write(s.store_, testing::stored_sign_in(s.store_));
        // The error is read only when the expectation fails, since the streamed text is not
        // evaluated otherwise.
        EXPECT_TRUE(written) << written.error().joined();
    }
}

// A renewal rewrites the account's keys under the same generation, so a sign-in taken before it
// still passes the check.
TEST(SyncSignInChecks, ARenewalKeepsTheSignInAndAnOldAccountHasOneWithoutGeneration) {
    testing::SyncTestStore s;
    ASSERT_TRUE(set_sync_account(s.store_, {"global", "user_1", std::nullopt}));
    const SyncSignIn pass = testing::stored_sign_in(s.store_);
    ASSERT_TRUE(renew_sync_account(s.store_, pass, {"global", "user_1", "new@example.com"}));
    EXPECT_TRUE(check_sync_sign_in(s.store_, pass));

    // Signed in before generations were stored.
    s.exec("delete from sync_state where key = 'sign_in_generation'");
    const SyncSignIn old = testing::stored_sign_in(s.store_);
    EXPECT_EQ(old, (SyncSignIn{"user_1", std::nullopt}));
    EXPECT_TRUE(check_sync_sign_in(s.store_, old));
    // The same user signs in again and now has a generation. The old sign-in carries none, and
    // none matches only none, so it is refused although the user id is equal.
    ASSERT_TRUE(set_sync_account(s.store_, {"global", "user_1", std::nullopt}));
    EXPECT_FALSE(check_sync_sign_in(s.store_, old));
}

}  // namespace
}  // namespace marlinde
