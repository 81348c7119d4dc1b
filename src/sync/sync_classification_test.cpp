/*
 * Checks how failure texts are grouped, shortened and stored as a sync status. The first tests
 * call the text functions alone; the RecordSyncOutcome tests run against a test store and compare
 * the returned status with what the store then holds. They also cover the paths that must write
 * nothing: a success, a store that cannot be written, and a sign-in that has ended. The last test
 * fixes the JSON form of the fallback status.
 */
#include "sync/sync_classification.hpp"

#include <gtest/gtest.h>

#include "core/records/pulled_snapshot.hpp"
#include "core/records/sync_json.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/testing/sync_sign_in.hpp"
#include "core/testing/sync_test_fixture.hpp"
#include "sync/sync_runner/transfer/pull.hpp"

namespace marlinde::sync {
namespace {

TEST(ClassifySyncErrorText, FirstMatchingGroupDecides) {
    struct Case {
        std::string text;
        SyncFailureGroup group;
    };
    // Some texts match more than one table: "sign in before running Cloud Sync: connection
    // refused" is Blocking because that group is tried first. A 401 from a sync endpoint is only
    // Other, as neither "sync_unauthorized" nor "returned 401" is a listed phrase.
    const Case cases[] = {
        {"call sync endpoint sync-pull: dns error: failed to resolve", SyncFailureGroup::Offline},
        {"call sync endpoint sync-push: Connection REFUSED", SyncFailureGroup::Offline},
        {"call sync endpoint sync-ack: operation timed out", SyncFailureGroup::Offline},
        {"sync endpoint sync-push returned 503 Service Unavailable: busy", SyncFailureGroup::TemporarilyUnavailable},
        {"sync endpoint sync-pull returned 429 Too Many Requests: ", SyncFailureGroup::TemporarilyUnavailable},
        {"sync endpoint sync-pull returned 501 Not Implemented: ", SyncFailureGroup::Other},
        {"Cloud Sync token missing; sign in again", SyncFailureGroup::Blocking},
        {"reauth_required: Supabase Auth returned 400 Bad Request: {}", SyncFailureGroup::Blocking},
        {"client upgrade required for sync payload version 7", SyncFailureGroup::Blocking},
        {"sign in before running Cloud Sync: connection refused", SyncFailureGroup::Blocking},
        {"sync_unauthorized: sync endpoint sync-ack returned 401 Unauthorized: expired", SyncFailureGroup::Other},
        {"Cloud Sync pull made no progress toward server seq 9", SyncFailureGroup::Other},
        // The server's faults are errors the user sees, never "synced" nor offline.
        {server_history_behind_error(3, 9).message(), SyncFailureGroup::Other},
        {std::string(kUnreadableSnapshotMessage) + ": invalid type: integer `5`", SyncFailureGroup::Other},
        // Only ASCII letters fold: a Turkish dotted capital does not become "i".
        {"S\xC4\xB0GN IN", SyncFailureGroup::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_sync_error_text(c.text), c.group) << c.text;
}

// The stored message is what the automatic sync classifies: a long text must
// keep the class of the whole, also when what makes it blocking lies past the cut.
TEST(ShownSyncMessage, AShortenedTextKeepsTheClassOfTheWhole) {
    // The text before the body is 38 characters long, so "reauth_required" starts at offset 3039,
    // well past the cut at 2,000.
    const std::string reply_body(3000, 'x');
    const std::string blocking = "sync endpoint sync-pull returned 400: " + reply_body + " reauth_required";
    auto shown = shown_sync_message(blocking);
    // Everything here is ASCII, so substr by bytes cuts at the same place as the function's count
    // of characters.
    EXPECT_TRUE(shown.starts_with(blocking.substr(0, 2000) + "\u2026")) << shown.substr(0, 40);
    // The expected size is 2,019 bytes: 2,000 kept, 3 for the ellipsis in UTF-8, a space, and the
    // 15 of the phrase. The bound shows that the rest of the body was not carried along.
    EXPECT_LT(shown.size(), 2100u);
    EXPECT_EQ(classify_sync_error_text(shown), SyncFailureGroup::Blocking);

    // No blocking phrase anywhere, so nothing may follow the ellipsis.
    const std::string other = "sync endpoint sync-pull returned 400: " + reply_body;
    EXPECT_EQ(shown_sync_message(other), other.substr(0, 2000) + "\u2026");
    EXPECT_EQ(shown_sync_message("short reauth_required"), "short reauth_required");
}

TEST(RecordSyncOutcome, StoresTheGroupStateAndMessage) {
    struct Case {
        std::string text;
        std::string state;
        std::string message;
    };
    const std::string unauthorized = "sync_unauthorized: sync endpoint sync-ack returned 401 Unauthorized: x";
    // An error reply's body makes a long text: the message keeps its first
    // 2,000 characters, and the group still comes from the whole text.
    const std::string refused = "sync endpoint sync-pull returned 403 Forbidden: ";
    const std::string body(6000, 'x');
    const std::string shortened = (refused + body).substr(0, kMaxSyncMessageCharacters) + "\u2026";
    // The refused prefix has 48 characters, so 1,952 more give exactly 2,000 and no ellipsis,
    // while the 6,000 character body is cut. In the offline case the phrase lies beyond 6,000
    // characters and still decides the group. "Token Missing" keeps its capitals, since lowering
    // serves only the search.
    const Case cases[] = {
        {"call sync endpoint sync-pull: dns error", "offline", std::string(kOfflineSyncMessage)},
        {"sync endpoint sync-push returned 503 Service Unavailable: ", "error", std::string(kUnavailableSyncMessage)},
        {"Cloud Sync Token Missing; Sign In again", "error", "Cloud Sync Token Missing; Sign In again"},
        {unauthorized, "error", unauthorized},
        {refused + body, "error", shortened},
        {refused + body + " connection reset", "offline", std::string(kOfflineSyncMessage)},  // past the cut
        {refused + std::string(1952, 'x'), "error", refused + std::string(1952, 'x')},        // 2,000 exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new store for each case, so the state read back can only come from this call.
        marlinde::testing::SyncTestStore fixture;
        // Without a sign-in the outcome is stored with no check of the account.
        SyncStatus status = record_sync_outcome(fixture.store_, std::nullopt, Error(c.text));
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.message, c.message);
        // Reads the store separately, so a status that was returned but never written would fail
        // here.
        auto stored = *load_sync_state(fixture.store_);
        EXPECT_EQ(stored.state, c.state);
        EXPECT_EQ(stored.message, c.message);
    }
}

TEST(RecordSyncOutcome, PassesASuccessThroughWithoutWriting) {
    marlinde::testing::SyncTestStore fixture;
    SyncStatus given;
    given.state = "synced";
    given.message = "Synced";
    auto status = record_sync_outcome(fixture.store_, std::nullopt, given);
    EXPECT_EQ(status, given);
    // A fresh store has neither row, so a count of 0 proves that the success was handed back
    // without a write.
    EXPECT_EQ(fixture.count("sync_state where key in ('state', 'message')"), 0);
}

TEST(RecordSyncOutcome, FallsBackWhenTheStateCannotBeStored) {
    marlinde::testing::SyncTestStore fixture;
    // With the table gone the write fails, which leads to the fallback status built without the
    // store.
    fixture.exec("drop table sync_state");
    SyncStatus status = record_sync_outcome(fixture.store_, std::nullopt, Error("boom"));
    EXPECT_EQ(status.state, "error");
    EXPECT_FALSE(status.signed_in);
    EXPECT_FALSE(status.user_id);
    // The failure of the pass comes first and the storage failure after the semicolon, so neither
    // hides the other. "no such table" is SQLite's own wording.
    EXPECT_TRUE(status.message.starts_with("boom; set sync state state: ")) << status.message;
    EXPECT_NE(status.message.find("no such table"), std::string::npos) << status.message;

    // A long step text is shortened; the reason it could not be stored stays whole.
    SyncStatus long_text = record_sync_outcome(fixture.store_, std::nullopt, Error(std::string(5000, 'b')));
    // Only the step's text is cut, at 2,000 of its 5,000 characters; the ellipsis stands directly
    // before the semicolon.
    EXPECT_TRUE(long_text.message.starts_with(std::string(2000, 'b') + "\u2026; set sync state state: "))
        << long_text.message;
    EXPECT_NE(long_text.message.find("no such table"), std::string::npos) << long_text.message;
}

// A pass's failure belongs to the sign-in it ran for: after a sign-out, or a
// sign-in anew, it is not stored, and the status is the store's as it is now.
TEST(RecordSyncOutcome, StoresNothingForASignInThatEnded) {
    marlinde::testing::SyncTestStore fixture;
    ASSERT_TRUE(set_sync_account(fixture.store_, {"global", "user_1", std::nullopt}));
    // Captured while user_1 is signed in, as a running pass would hold it.
    const SyncSignIn pass = marlinde::testing::stored_sign_in(fixture.store_);
    // The control case: the sign-in is still current, so the failure is stored and comes back as
    // offline.
    auto failed = record_sync_outcome(fixture.store_, pass, Error("call sync endpoint sync-pull: dns error"));
    EXPECT_EQ(failed.state, "offline");

    // Replacing the account ends the captured sign-in and also clears the offline state stored
    // above; the count of 0 below relies on that.
    ASSERT_TRUE(set_sync_account(fixture.store_, {"global", "user_2", std::nullopt}));
    // The two errors take different paths. The dns error gets as far as the store, which refuses
    // the outdated sign-in; the SignInChanged error returns before any write is tried.
    for (const Error& error : {Error("call sync endpoint sync-pull: dns error"),
                               Error("Cloud Sync was signed out during the run", ErrorKind::SignInChanged)}) {
        SCOPED_TRACE(error.message());
        auto status = record_sync_outcome(fixture.store_, pass, error);
        EXPECT_EQ(status.state, "disabled");
        // The status describes the account signed in now, not the one the pass ran for.
        EXPECT_EQ(status.user_id, "user_2");
        EXPECT_EQ(fixture.count("sync_state where key in ('state', 'message')"), 0);
    }
}

// Compares the exact text, so a renamed, moved or omitted member fails. Unset optionals must
// appear as null and not be left out.
TEST(SyncStatusJson, FallbackHasTheTwelveMembersInOrder) {
    EXPECT_EQ(sync_status_json(fallback_error_sync_status("x")),
              R"({"enabled":false,"signedIn":false,"region":"global","userId":null,"accountEmail":null,)"
              R"("vaultId":null,"deviceId":null,"lastSyncAt":null,"pendingCount":0,"lastPulledServerSeq":0,)"
              R"("state":"error","message":"x"})");
}

}  // namespace
}  // namespace marlinde::sync
