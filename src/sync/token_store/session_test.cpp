/*
 * Drives the session functions against a local store and an in-memory token store, with a
 * refresher that replays queued replies. Tests put an account and its pair in place, call load,
 * apply or refresh, and then compare the two homes of the account: the sync_state rows and the
 * token entries. They work through the fixture's store_, tokens and refresher, so a reply must be
 * queued before any refresh that gets as far as asking the service. The last test changes the
 * sign-in in the middle of a request.
 */
#include "sync/token_store/session.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "core/store_facade/sync/sync_state.hpp"
#include "core/testing/sync_sign_in.hpp"
#include "core/testing/sync_test_fixture.hpp"
#include "core/unicode.hpp"
#include "sync/sync_classification.hpp"
#include "sync/testing/memory_token_store.hpp"

namespace marlinde::sync {
namespace {

// Answers refresh calls from a queue, one reply per call, and keeps the refresh tokens it was
// called with.
class ScriptedRefresher final : public SyncSessionRefresher {
public:
    Result<SyncSession> refresh(std::string_view refresh_token) override {
        seen.emplace_back(refresh_token);
        // Runs after refresh_sync_session has read the sign-in and the pair but before it sees the
        // reply, which is the window where a sign-out can overtake a refresh.
        if (during) during();
        // The queue must not be empty here: front() on an empty deque is undefined. A test that
        // expects no request can leave it empty.
        auto next = std::move(replies.front());
        replies.pop_front();
        return next;
    }
    std::deque<Result<SyncSession>> replies;
    std::vector<std::string> seen;
    std::function<void()> during;  // what happens while the request is under way
};

// The access token is a2, and by default the refresh token is r2, so a stored {a2, r2} shows that
// the reply was kept and not the old {a1, r1}.
SyncSession session_for(std::string user, std::optional<std::string> email = std::nullopt,
                        std::optional<std::string> refresh = "r2") {
    return SyncSession{"a2", std::move(refresh), std::move(user), std::move(email), "global"};
}

class SyncSessionTest : public marlinde::testing::SyncStoreTest {
protected:
    // Writes both homes directly, so the tests of apply_sync_session do not rest on that function
    // for their starting state. A failed ASSERT ends only this helper; the calling test runs on.
    void sign_in(const std::string& user, std::optional<std::string> email, SyncTokenPair pair) {
        ASSERT_TRUE(set_sync_account(store_, SyncAccount{"global", user, std::move(email)}));
        tokens.entries[user] = std::move(pair);
    }
    // Only user_1 signed in, with the pair {a1, r1} and a registered device.
    void registered_account() {
        // Wipes what an earlier case left, so that a loop can call this for each of its cases.
        exec("delete from sync_state");
        tokens.entries.clear();
        sign_in("user_1", "me@example.com", {"a1", "r1"});
        // Comes after sign_in, because it needs the sign-in stored there.
        ASSERT_TRUE(enable_sync_session(store_, marlinde::testing::stored_sign_in(store_), "vault_1", "device_1"));
    }
    std::string key(const std::string& name) {
        // The this-> is needed: the new local variable hides the fixture's rows() from its own
        // initializer on.
        auto rows = this->rows("select value from sync_state where key = '" + name + "'");
        return rows.empty() ? "<none>" : rows[0][0];
    }

    testing::MemoryTokenStore tokens;
    ScriptedRefresher refresher;
};

TEST_F(SyncSessionTest, AccessTokenNeedsAUserIdAndAnEntry) {
    EXPECT_EQ(marlinde::testing::failure(load_sync_access_token(store_, tokens)), "sign in before running Cloud Sync");
    ASSERT_TRUE(set_sync_account(store_, SyncAccount{"global", "user_1", std::nullopt}));
    EXPECT_EQ(marlinde::testing::failure(load_sync_access_token(store_, tokens)),
              "Cloud Sync token missing; sign in again");
    // Text that does not decode is reported as such, not as a missing token.
    tokens.raw_secrets["user_1"] = "not json";
    auto broken = load_sync_access_token(store_, tokens);
    EXPECT_EQ(marlinde::testing::failure(broken), "decode Cloud Sync secret store token");
    tokens.raw_secrets.clear();
    tokens.entries["user_1"] = {"a1", "r1"};
    EXPECT_EQ(*load_sync_access_token(store_, tokens), "a1");
}

TEST_F(SyncSessionTest, ApplyKeepsTheStoredEmailOnlyForTheSameUser) {
    sign_in("user_1", "me@example.com", {"a1", "r1"});
    auto same = apply_sync_session(store_, tokens, session_for("user_1"));
    ASSERT_TRUE(same) << same.error().joined();
    EXPECT_EQ(same->account_email, "me@example.com");
    EXPECT_EQ(tokens.entries["user_1"], (SyncTokenPair{"a2", "r2"}));

    auto other = apply_sync_session(store_, tokens, session_for("user_2"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->user_id, "user_2");
    EXPECT_FALSE(other->account_email);
    EXPECT_EQ(key("account_email"), "<none>");
    EXPECT_TRUE(tokens.entries.contains("user_1"));  // signing in as another user keeps the old entry
}

TEST_F(SyncSessionTest, ApplySignsOutWhenTheTokensCannotBeSaved) {
    registered_account();
    tokens.fail_save = true;
    auto status = apply_sync_session(store_, tokens, session_for("user_1", "me@example.com"));
    // The refused save is not a failure of the call: it returns the outcome of the sign-out, a
    // status with signed_in false.
    ASSERT_TRUE(status) << status.error().joined();
    EXPECT_FALSE(status->signed_in);
    EXPECT_EQ(status->state, "error");
    EXPECT_EQ(status->message,
              "secret_store_unavailable: save Cloud Sync token to secret store: memory store refuses saves");
    EXPECT_EQ(key("device_id"), "<none>");
    EXPECT_EQ(key("enabled"), "false");
    // The entry is removed even though the save failed, since an older pair may still be stored
    // under the user id.
    EXPECT_EQ(tokens.removes, 1);
}

TEST_F(SyncSessionTest, RefreshWithoutUsableStoredTokensChangesNothing) {
    EXPECT_EQ(marlinde::testing::failure(refresh_sync_session(store_, tokens, refresher)),
              "sign in before refreshing Cloud Sync");
    sign_in("user_1", std::nullopt, {"a1", std::nullopt});
    // Taken after the sign-in, so the four failing refreshes below must leave the store exactly as
    // it is here.
    auto before = dump();
    EXPECT_EQ(marlinde::testing::failure(refresh_sync_session(store_, tokens, refresher)),
              "Cloud Sync refresh token missing; sign in again");
    tokens.entries.clear();
    tokens.raw_secrets["user_1"] = R"({"accessToken":"a1"})";  // no refresh token key at all
    EXPECT_EQ(marlinde::testing::failure(refresh_sync_session(store_, tokens, refresher)),
              "Cloud Sync refresh token missing; sign in again");
    tokens.raw_secrets["user_1"] = "[";
    EXPECT_EQ(marlinde::testing::failure(refresh_sync_session(store_, tokens, refresher)),
              "decode Cloud Sync secret store token");
    tokens.raw_secrets.clear();
    EXPECT_EQ(marlinde::testing::failure(refresh_sync_session(store_, tokens, refresher)),
              "Cloud Sync token missing; sign in again");
    EXPECT_EQ(dump(), before);
    // Each failure comes before the request, so the service was not asked.
    EXPECT_TRUE(refresher.seen.empty());
    // None of these failures counts as a sign-out, which would have removed the entry.
    EXPECT_EQ(tokens.removes, 0);
}

TEST_F(SyncSessionTest, RefreshStoresTheNewPairAndSignsInAgain) {
    sign_in("user_1", "me@example.com", {"a1", "r1"});
    // Leaves an error status behind, to show that a renewal clears it.
    ASSERT_TRUE(set_sync_state_message(store_, "error", "old failure"));
    refresher.replies.push_back(session_for("user_1", std::nullopt, std::nullopt));
    auto status = refresh_sync_session(store_, tokens, refresher);
    ASSERT_TRUE(status) << status.error().joined();
    EXPECT_EQ(refresher.seen, std::vector<std::string>{"r1"});
    EXPECT_TRUE(status->signed_in);
    EXPECT_EQ(status->account_email, "me@example.com");
    EXPECT_EQ(key("state"), "<none>");
    // A reply without a refresh token is stored as null: the next refresh needs a sign-in.
    EXPECT_EQ(tokens.entries["user_1"], (SyncTokenPair{"a2", std::nullopt}));
    // The reply queue is empty by now, so this has to fail before the refresher is called.
    EXPECT_EQ(marlinde::testing::failure(refresh_sync_session(store_, tokens, refresher)),
              "Cloud Sync refresh token missing; sign in again");
}

TEST_F(SyncSessionTest, OnlyARefusedRefreshSignsOut) {
    struct Case {
        const char* label;
        Error error;
        bool signs_out;
    };
    // The kind of the error decides, not its text: Refused and Unauthorized end the session, while
    // Offline, ServerFailure and an error given no kind keep it.
    const Case cases[] = {
        {"refused grant",
         Error("Supabase Auth returned 400 Bad Request: {\"error\":\"invalid_grant\"}", ErrorKind::Refused), true},
        {"unauthorized key", Error("Supabase Auth returned 401 Unauthorized: ", ErrorKind::Unauthorized), true},
        {"long refusal", Error("Supabase Auth returned 403 Forbidden: " + std::string(5000, 'x'), ErrorKind::Refused),
         true},
        {"service unreachable", Error("call Supabase Auth", Error("connection refused", ErrorKind::Offline)), false},
        {"service failing", Error("Supabase Auth returned 503 Service Unavailable: ", ErrorKind::ServerFailure), false},
        {"reply cut off",
         Error("read Supabase Auth response", Error("connection reset: reply body ended early", ErrorKind::Offline)),
         false},
        {"unreadable reply", Error("decode Supabase Auth response", Error("unexpected end of input")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        registered_account();
        refresher.replies.push_back(c.error);
        auto status = refresh_sync_session(store_, tokens, refresher);
        if (!c.signs_out) {
            ASSERT_FALSE(status);
            // The refresher's error comes back unchanged, without the "reauth_required: " prefix
            // of a sign-out.
            EXPECT_EQ(status.error(), c.error);
            EXPECT_EQ(tokens.entries["user_1"], (SyncTokenPair{"a1", "r1"}));
            EXPECT_EQ(key("signed_in"), "true");
            EXPECT_EQ(key("device_id"), "device_1");
            continue;
        }
        ASSERT_TRUE(status) << status.error().joined();
        EXPECT_FALSE(tokens.entries.contains("user_1"));
        EXPECT_FALSE(status->signed_in);
        EXPECT_FALSE(status->enabled);
        EXPECT_EQ(status->state, "error");
        EXPECT_EQ(status->message, shown_sync_message("reauth_required: " + c.error.joined()));
        // The 5000 x of the long refusal must be cut. The bound is checked on its own because the
        // expected text above is shortened by the same function; it counts Unicode scalar values,
        // not bytes, and allows one beyond the limit.
        EXPECT_LE(count_scalar_values(status->message), kMaxSyncMessageCharacters + 1);
        EXPECT_EQ(key("signed_in"), "false");
        EXPECT_EQ(key("enabled"), "false");
        EXPECT_EQ(key("user_id"), "<none>");
    }
}

// A refresh under way when the user signs out, or in anew, stores nothing:
// the old session neither signs the account in again nor ends the new one,
// and a pair it saved after the sign-out removed the entry goes again.
TEST_F(SyncSessionTest, ARefreshOutlivedByItsSignInStoresNothing) {
    auto sign_out = [this] {
        ASSERT_TRUE(clear_sync_account(store_));
        tokens.entries.erase("user_1");
    };
    auto sign_in_as = [&](const std::string& user, SyncTokenPair pair) {
        // Copies user and pair, since both parameters are gone when the closure runs inside the
        // request.
        return [=, this] {
            sign_out();
            sign_in(user, std::nullopt, pair);
        };
    };
    struct Case {
        const char* label;
        Result<SyncSession> reply;
        std::function<void()> meanwhile;
        std::string user_after;  // "<none>": signed out
        bool old_entry_stays;
    };
    const Error refused("Supabase Auth returned 400 Bad Request: bad", ErrorKind::Refused);
    // In the first case the renewed {a2, r2} is saved under user_1 after the sign-out erased {a1,
    // r1}; renew_sync_account then reports SignInChanged, and as nobody is signed in the pair is
    // removed. With user_1 signed in anew the entry belongs to a live account and stays. A refused
    // reply gets no further than end_sync_sign_in, whose failure returns before any removal.
    const Case cases[] = {
        {"renewed after a sign-out", session_for("user_1"), sign_out, "<none>", false},
        {"renewed after a sign-in as another user", session_for("user_1"), sign_in_as("user_2", {"b1", "rb1"}),
         "user_2", false},
        {"renewed after a sign-in anew as the same user", session_for("user_1"), sign_in_as("user_1", {"a9", "r9"}),
         "user_1", true},
        {"refused after a sign-in as another user", refused, sign_in_as("user_2", {"b1", "rb1"}), "user_2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        registered_account();
        const SyncSignIn pass = marlinde::testing::stored_sign_in(store_);
        refresher.replies.push_back(c.reply);
        std::vector<std::vector<std::string>> meanwhile;
        // The rows are copied after the change and before the reply is handled, so any difference
        // found later was made by the refresh itself.
        refresher.during = [&] {
            c.meanwhile();
            meanwhile = rows("select key, value from sync_state order by key");
        };
        // The pass still matches when the refresh begins, which gets it past the first check; the
        // sign-in changes only within the request.
        auto refreshed = refresh_sync_session(store_, tokens, refresher, pass);
        ASSERT_FALSE(refreshed);
        EXPECT_EQ(refreshed.error().message(), "Cloud Sync was signed out during the run");
        EXPECT_EQ(rows("select key, value from sync_state order by key"), meanwhile);
        EXPECT_EQ(key("user_id"), c.user_after);
        EXPECT_EQ(tokens.entries.contains("user_1"), c.old_entry_stays);
        // The late save and removal are for user_1 and must not touch the entry of the account now
        // signed in.
        if (c.user_after == "user_2") {
            EXPECT_EQ(tokens.entries["user_2"], (SyncTokenPair{"b1", "rb1"}));
        }
    }
    // The closure refers to variables of the loop body, which no longer exist.
    refresher.during = nullptr;

    // Signed out and in again before the refresh began: nothing is asked of the service.
    sign_in("user_1", std::nullopt, {"a1", "r1"});
    const SyncSignIn pass = marlinde::testing::stored_sign_in(store_);
    // The trailing call runs the returned closure at once, so the stored sign-in no longer equals
    // pass although the user id is the same.
    sign_in_as("user_1", {"a2", "r2"})();
    // The loop above left its own requests in the list.
    refresher.seen.clear();
    EXPECT_EQ(marlinde::testing::failure(refresh_sync_session(store_, tokens, refresher, pass)),
              "Cloud Sync was signed out during the run");
    EXPECT_TRUE(refresher.seen.empty());
}

}  // namespace
}  // namespace marlinde::sync
