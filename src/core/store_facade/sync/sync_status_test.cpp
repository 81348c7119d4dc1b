/*
 * Checks how a sync status is derived, first from rows and counts given by hand, then from a real
 * test store. The first part runs each case through sync_state_from_rows and derive_sync_status,
 * so text rows are decoded on the way. The second part goes through get_sync_status and shows
 * which journal entries are counted and when counting fails.
 */
#include "core/store_facade/sync/sync_status.hpp"

#include <gtest/gtest.h>

#include "core/testing/sync_test_fixture.hpp"

namespace marlinde {
namespace {

// The cases fix which rule wins where several apply, along with the exact text, since that text is
// what the user reads.
TEST(DeriveSyncStatus, StateAndMessage) {
    struct Case {
        const char* name;
        SyncStateRows rows;
        std::int64_t pending;
        std::string state;
        std::string message;
        // Last and with a default, so that cases without waiting changes can leave it out.
        std::int64_t waiting = 0;  // pulled changes waiting for their files
    };
    // The base for most cases: signed in and enabled, which computes "synced" when nothing else is
    // set.
    const SyncStateRows on = {{"signed_in", "true"}, {"enabled", "true"}};
    // Works on a copy of the base rows, so one case's extra rows do not reach another.
    auto with = [&](SyncStateRows extra) {
        SyncStateRows rows = on;
        rows.insert(rows.end(), extra.begin(), extra.end());
        return rows;
    };
    // Some cases give only a "state" row and no sign-in: they show that a stored state wins even
    // over "signed_out". The unknown state "mystery" is passed through as it is and gets the
    // fallback text "Synced". Notes on refused or waiting changes follow "synced" and "pending"
    // but are left off a stored error, and when both apply, the refused ones come first.
    const std::vector<Case> cases = {
        {"empty table", {}, 0, "signed_out", "Sign in to enable Cloud Sync"},
        {"signed out wins over pending", {{"enabled", "true"}}, 3, "signed_out", "Sign in to enable Cloud Sync"},
        {"not enabled", {{"signed_in", "true"}, {"paused", "true"}}, 0, "disabled", "Cloud Sync is off"},
        {"paused", with({{"paused", "true"}}), 2, "paused", "Cloud Sync is paused"},
        {"one pending", on, 1, "pending", "1 local change(s) pending"},
        {"many pending", on, 12, "pending", "12 local change(s) pending"},
        {"nothing pending", on, 0, "synced", "Synced"},
        {"stored offline with message", with({{"state", "offline"}, {"message", "proxy down"}}), 0, "offline",
         "proxy down"},
        {"stored offline default",
         {{"state", "offline"}},
         0,
         "offline",
         "Cloud Sync cannot be reached. Local changes will sync automatically when the connection returns."},
        {"stored error default", with({{"state", "error"}}), 5, "error", "Cloud Sync failed"},
        {"stored unknown state", {{"state", "mystery"}}, 0, "mystery", "Synced"},
        {"stored pending uses count", {{"state", "pending"}}, 4, "pending", "4 local change(s) pending"},
        {"stored syncing ignored with its message", with({{"state", "syncing"}, {"message", "half way"}}), 1, "pending",
         "1 local change(s) pending"},
        {"stored message without state ignored", with({{"message", "Synced earlier"}}), 0, "synced", "Synced"},
        {"message after success not shown", with({{"message", "Synced"}, {"paused", "true"}}), 0, "paused",
         "Cloud Sync is paused"},
        {"refused changes said after synced", with({{"refused_event_count", "3"}}), 0, "synced",
         "Synced; 3 change(s) from other devices could not be applied"},
        {"refused changes said after pending", with({{"refused_event_count", "1"}}), 2, "pending",
         "2 local change(s) pending; 1 change(s) from other devices could not be applied"},
        {"refused changes not said over an error", with({{"state", "error"}, {"refused_event_count", "1"}}), 0, "error",
         "Cloud Sync failed"},
        {"more on the server", with({{"more_on_server", "true"}}), 0, "pending", "More changes wait on the server"},
        {"more on the server and pending", with({{"more_on_server", "true"}}), 2, "pending",
         "2 local change(s) pending; more changes wait on the server"},
        {"waiting changes said after synced", on, 0, "synced",
         "Synced; 2 change(s) from other devices wait for their files", 2},
        {"refused and waiting changes said after pending", with({{"refused_event_count", "1"}}), 1, "pending",
         "1 local change(s) pending; 1 change(s) from other devices could not be applied; 3 change(s) from other "
         "devices wait for their files",
         3},
        {"waiting changes not said over an error", with({{"state", "error"}}), 0, "error", "Cloud Sync failed", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto status = derive_sync_status(sync_state_from_rows(c.rows), c.pending, c.waiting);
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.message, c.message);
        // The count is reported even where the message is silent about it, as in the paused case
        // with 2 pending.
        EXPECT_EQ(status.pending_count, c.pending);
    }
}

// The account fields all hold different values, so a field copied from the wrong source would
// show. There is no "enabled" row, hence the expected "disabled" and its text.
TEST(DeriveSyncStatus, CopiesTheAccountFields) {
    auto status = derive_sync_status(sync_state_from_rows({{"signed_in", "true"},
                                                           {"region", "global"},
                                                           {"user_id", "u"},
                                                           {"account_email", "e@x"},
                                                           {"vault_id", "v"},
                                                           {"device_id", "d"},
                                                           {"last_sync_at", "t"},
                                                           {"last_pulled_server_seq", "17"}}),
                                     0);
    // Compared as a whole, so a field that is not copied fails the test. Designated initializers
    // have to follow the order in which SyncStatus declares its members.
    SyncStatus expected{.enabled = false,
                        .signed_in = true,
                        .region = "global",
                        .user_id = "u",
                        .account_email = "e@x",
                        .vault_id = "v",
                        .device_id = "d",
                        .last_sync_at = "t",
                        .pending_count = 0,
                        .last_pulled_server_seq = 17,
                        .state = "disabled",
                        .message = "Cloud Sync is off"};
    EXPECT_EQ(status, expected);
}

class SyncStatusStore : public testing::SyncStoreTest {};

// Two of the three entries are still to be pushed; op_2 is already synced and has its server
// sequence, so the count is 2.
TEST_F(SyncStatusStore, CountsOnlyPendingEntries) {
    // Written directly by SQL, without a generation: reading the status does not check the
    // sign-in, so the two flags are enough.
    exec("insert into sync_state (key, value) values ('signed_in', 'true'), ('enabled', 'true')");
    add_op({.id = "op_1"});
    add_op({.id = "op_2", .sync_status = "synced", .server_seq = 4});
    add_op({.id = "op_3"});
    auto status = *get_sync_status(store_);
    EXPECT_EQ(status.pending_count, 2);
    EXPECT_EQ(status.message, "2 local change(s) pending");
}

// Counting decodes the payloads of pending entries rather than only counting rows. The payload of
// op_2 is JSON cut off in the middle, so the whole status fails instead of reporting 2.
TEST_F(SyncStatusStore, UndecodablePendingPayloadFailsTheStatusLikeTheListing) {
    add_op({.id = "op_1"});
    add_op({.id = "op_2", .payload = "{\"a\":"});
    auto status = get_sync_status(store_);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "map pending sync events");
    // A synced entry's payload is never decoded.
    exec("update op_log set sync_status = 'synced' where id = 'op_2'");
    // Only op_1 is left to count. Nobody is signed in here, and the pending count is still
    // reported.
    EXPECT_EQ(get_sync_status(store_)->pending_count, 1);
}

}  // namespace
}  // namespace marlinde
