/*
 * Feeds pages of pulled changes to a store and checks what becomes of those whose attachment files
 * are missing: they are kept in the waiting tables, retried, refused past a bound, or cleared with
 * the account. The fixture's apply() takes in a page and retry() asks again for what is due. Both
 * pass the same files_, so a test turns a waiting change into an applicable one by adding an asset
 * id between the calls. Results are checked in the returned outcomes and in the tables.
 */
#include "core/store_facade/sync_apply/waiting_events.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/sync/sync_status.hpp"
#include "core/testing/sync_sign_in.hpp"
#include "core/testing/sync_test_fixture.hpp"

namespace marlinde {
namespace {

using nlohmann::json;
using testing::OpRow;

constexpr const char* kT0 = "2026-01-01T00:00:00+00:00";

// Size and hash need not match real bytes, because Files below answers by asset id alone. The path
// follows from both ids: "asset_a" of "item_1" gives "assets/items/item_1/asset_a.png".
json attachment(const std::string& id, const std::string& item_id) {
    return {{"id", id},
            {"itemId", item_id},
            {"kind", "image"},
            {"captureMode", "paste"},
            {"mimeType", "image/png"},
            {"filename", id + ".png"},
            {"relativePath", "assets/items/" + item_id + "/" + id + ".png"},
            {"sizeBytes", 3},
            {"sha256", std::string(64, 'a')},
            {"width", 1},
            {"height", 1},
            {"createdAt", kT0}};
}

// The operation id comes from the sequence, 5 giving "op_5", so events with different sequences
// have different ids. The creation time is the same for all, which leaves the server sequence as
// the one thing that orders them.
PulledSyncEvent remote(const std::string& op_type, const std::string& item_id, json payload, std::int64_t seq) {
    PulledSyncEvent pulled(SyncEvent{.client_op_id = "op_" + std::to_string(seq),
                                     .entity_type = "item",
                                     .entity_id = item_id,
                                     .op_type = op_type,
                                     .payload_version = 6,
                                     .payload = marlinde::json::JsonValueText(payload),
                                     .client_created_at = "2026-03-01T10:00:00+00:00",
                                     .server_seq = seq});
    pulled.device_id = "device_peer";
    return pulled;
}

// Files that are in place once they have come, and missing before.
class Files final : public PulledAssetFiles {
public:
    Result<Availability> availability(const ItemAsset& asset) override {
        return come.contains(asset.id) ? Availability::InPlace : Availability::Unavailable;
    }
    // Nothing is written to disk, so the tests can only look at rows.
    Result<void> place(const ItemAsset&) override { return ok(); }
    std::set<std::string> come;
};

class WaitingEvents : public testing::SyncStoreTest {
protected:
    WaitingEvents() {
        // The leading std::string makes the whole chain a string concatenation; two plain
        // character pointers could not be added.
        exec(std::string("insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, "
                         "source, created_at, updated_at) values ('item_1', 'old body', 'plain', 'inbox', 'plain', "
                         "'inbox', 'space_general', 'k1', 'desktop', '") +
             kT0 + "', '" + kT0 + "')");
        // With the cursor at 4, a page that starts at sequence 5 follows on directly.
        exec("insert into sync_state (key, value) values ('last_pulled_server_seq', '4')");
    }
    // A failed call is recorded and answered with an empty outcome, so the test goes on and its
    // later checks fail too.
    PulledPageOutcome apply(const std::vector<PulledSyncEvent>& page) {
        auto outcome = apply_pulled_sync_events(store_, nullptr, page, &files_);
        EXPECT_TRUE(outcome) << outcome.error().joined();
        return outcome ? std::move(*outcome) : PulledPageOutcome{};
    }
    // One `now` serves both the listing and the retry, so a test can choose the moment. Only items
    // due at that moment are passed on; one whose next ask lies later is left alone.
    WaitingOutcome retry(std::int64_t now) {
        std::vector<std::string> ids;
        auto due = list_due_waiting_items(store_, now);
        EXPECT_TRUE(due) << due.error().joined();
        for (const auto& item : *due) ids.push_back(item.item_id);
        auto outcome = apply_waiting_sync_events(store_, nullptr, ids, &files_, now);
        EXPECT_TRUE(outcome) << outcome.error().joined();
        return outcome ? std::move(*outcome) : WaitingOutcome{};
    }
    // Fills the waits up to `items` items and `events` changes, the first item "item_w_0".
    void fill(int items, int events) {
        // The query's first row, 0, comes before the limit is tested, so `items` and `events` must
        // be at least 1.
        exec("with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < " + std::to_string(items) +
             ") insert into sync_waiting_items select 'item_w_' || i, 'r', 1, 0 from n");
        // Changes go round the items in turn: 3 items and 5 changes give "item_w_0" and "item_w_1"
        // two each and "item_w_2" one. Their server_seq stays null, which tells them from changes
        // that came in a page.
        exec("with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < " + std::to_string(events) +
             ") insert into sync_waiting_events (item_id, snapshot, record, held_at) select 'item_w_' || (i % " +
             std::to_string(items) + "), 0, '{}', 't' from n");
    }
    std::string body() { return text("select body from items where id = 'item_1'"); }

    Files files_;
};

// The changes of a waiting item keep their order and their own server
// sequences across a restart: the edit older than this device's own synced
// one still loses to it, the later star applies.
TEST_F(WaitingEvents, WaitingChangesApplyInOrderUnderTheConflictRuleAfterARestart) {
    // Sequence 8 lies between the remote body edit at 6 and the star at 9, so the conflict rule
    // has to tell the two apart.
    add_op({.id = "op_local", .sync_status = "synced", .server_seq = 8});
    // Only the first change needs a file. Those at 6 and 9 wait because their item does, while the
    // one at 7 belongs to another item and applies.
    auto page = apply({
        remote("item.attach_assets", "item_1", {{"assets", {attachment("asset_a", "item_1")}}}, 5),
        remote("item.update_body", "item_1", {{"body", "older remote edit"}}, 6),
        remote("item.create", "item_other", {{"body", "other"}}, 7),
        remote("item.update_star", "item_1", {{"starredAt", "S"}}, 9),
    });
    // These are positions in the page, not server sequences.
    EXPECT_EQ(page.held, (std::vector<std::size_t>{0, 1, 3}));
    // The cursor passes the held changes too; from here on they live in the waiting table.
    EXPECT_EQ(page.cursor, 9);
    EXPECT_EQ(text("select body from items where id = 'item_other'"), "other");
    EXPECT_EQ(count("sync_waiting_events"), 3);

    // A newly opened store knows only what the database holds, so the waits must have been written
    // there.
    store_ = *open_local_store_at(tmp_ / "marlinde.sqlite");
    const std::int64_t now = waiting_clock_now();
    EXPECT_EQ(retry(now).applied, 0u) << "the file has still not come";
    // Holding the page counted as the first failed ask and this retry as the second.
    EXPECT_EQ(text("select failed_asks from sync_waiting_items"), "2");
    EXPECT_EQ(text("select count(*) from item_assets where id = 'asset_a'"), "0");

    files_.come.insert("asset_a");
    // All three count as applied, the body edit included, although it loses and leaves the text as
    // it was.
    EXPECT_EQ(retry(now).applied, 3u);
    EXPECT_EQ(text("select count(*) from item_assets where id = 'asset_a'"), "1");
    EXPECT_EQ(body(), "old body");
    EXPECT_EQ(text("select starred_at from items where id = 'item_1'"), "S");
    EXPECT_EQ(count("sync_waiting_events") + count("sync_waiting_items"), 0);
    EXPECT_EQ(count("sync_refused_events"), 0);

    // No longer waiting: the next change applies at once.
    EXPECT_TRUE(apply({remote("item.update_body", "item_1", {{"body", "newest"}}, 10)}).held.empty());
    EXPECT_EQ(body(), "newest");
}

// Only past the bound is a change refused, with why; a change of an item
// that waits joins it while there is room for changes.
TEST_F(WaitingEvents, PastTheBoundAChangeIsRefusedWithItsReason) {
    struct Case {
        const char* label;
        int items, events;  // waiting before the page
        bool new_item_waits;
        bool later_change_joins;
    };
    const Case cases[] = {
        {"room for both", 3, 5, true, true},
        {"as many items as may wait", static_cast<int>(kMostWaitingItems), 1000, false, true},
        {"as many changes as may wait", 1, static_cast<int>(kMostWaitingEvents), false, false},
    };
    // The sequence runs on through the cases, so each has its own item and operation ids: the
    // first uses "item_new_10" with sequences 11 and 12, the second "item_new_12" with 13 and 14.
    std::int64_t seq = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Rows left from the case before would add to fill()'s counts and shift the bound.
        exec("delete from sync_waiting_items");
        exec("delete from sync_waiting_events");
        exec("delete from sync_refused_events");
        fill(c.items, c.events);
        const std::string new_item = "item_new_" + std::to_string(seq);
        auto page = apply({
            remote("item.create", new_item, {{"body", "b"}, {"assets", {attachment("asset_" + new_item, new_item)}}},
                   ++seq),
            remote("item.update_body", "item_w_0", {{"body", "joins"}}, ++seq),
        });
        EXPECT_EQ(text("select count(*) from sync_waiting_items where item_id = '" + new_item + "'"),
                  c.new_item_waits ? "1" : "0");
        // The null server_seq of fill()'s rows keeps them out of this count.
        EXPECT_EQ(
            text("select count(*) from sync_waiting_events where item_id = 'item_w_0' and server_seq is not null"),
            c.later_change_joins ? "1" : "0");
        // Neither change may apply at once: the first lacks its file and the second's item waits.
        // With the items full but room for changes, one is refused and one held.
        EXPECT_EQ(page.held.size() + page.refused.size(), 2u);
        for (const auto& refused : page.refused)
            EXPECT_NE(refused.reason.find("no more changes can wait for their files on this device"), std::string::npos)
                << refused.reason;
        EXPECT_EQ(text("select count(*) from items where id = '" + new_item + "'"), "0");
    }
}

// After kAsksEveryPass failed asks, an item's files are asked for at
// growing intervals, never further apart than a day.
TEST_F(WaitingEvents, FailedAsksSpreadOut) {
    // From kAsksEveryPass on, the delay starts at a minute and doubles. Sixty seconds doubled
    // forty times would be far more than a day, so the last pair tests the cap.
    const std::pair<int, std::int64_t> delays[] = {
        {1, 0}, {kAsksEveryPass - 1, 0}, {kAsksEveryPass, 60}, {kAsksEveryPass + 1, 120}, {kAsksEveryPass + 40, 86400},
    };
    for (const auto& [asks, delay] : delays) EXPECT_EQ(next_ask_delay_seconds(asks), delay) << asks;

    apply({remote("item.attach_assets", "item_1", {{"assets", {attachment("asset_a", "item_1")}}}, 5)});
    // One below the threshold, so that the failed ask in retry() reaches it and brings the first
    // delay of 60 seconds.
    exec("update sync_waiting_items set failed_asks = " + std::to_string(kAsksEveryPass - 1));
    const std::int64_t now = waiting_clock_now();
    retry(now);
    EXPECT_EQ(list_due_waiting_items(store_, now + 59)->size(), 0u);
    // The due time itself counts as due. This has to be an ASSERT, as front() on an empty list is
    // undefined.
    ASSERT_EQ(list_due_waiting_items(store_, now + 60)->size(), 1u);
    EXPECT_EQ(list_due_waiting_items(store_, now + 60)->front().assets.at(0).id, "asset_a");
}

// The waits belong to the account: its end takes them with it.
TEST_F(WaitingEvents, TheAccountsEndClearsTheWaits) {
    // An ASSERT inside these functions leaves only the function, not the test, so the loop still
    // goes on to its own checks.
    const std::pair<const char*, std::function<void(LocalStore&)>> ends[] = {
        {"signed out", [](LocalStore& store) { ASSERT_TRUE(clear_sync_account(store)); }},
        {"the session ended",
         [](LocalStore& store) {
             ASSERT_TRUE(end_sync_sign_in(store, testing::stored_sign_in(store), "Sign in again"));
         }},
    };
    for (const auto& [label, end] : ends) {
        SCOPED_TRACE(label);
        // Each round signs in afresh, since the round before ended the account. The account is
        // stored first because enabling the session reads the stored sign-in.
        ASSERT_TRUE(set_sync_account(store_, {"global", "user_1", "me@example.com"}));
        ASSERT_TRUE(enable_sync_session(store_, testing::stored_sign_in(store_), "vault_1", "device_1"));
        // Puts the cursor back to 4 whether or not the last round left a row, so that sequence 5
        // is new again.
        exec("insert or replace into sync_state (key, value) values ('last_pulled_server_seq', '4')");
        apply({remote("item.attach_assets", "item_1", {{"assets", {attachment("asset_a", "item_1")}}}, 5)});
        // Without a wait in place, the empty tables checked after the end would prove nothing.
        ASSERT_EQ(count("sync_waiting_events"), 1);
        EXPECT_EQ(get_sync_status(store_)->message, "Synced; 1 change(s) from other devices wait for their files");
        end(store_);
        EXPECT_EQ(count("sync_waiting_events") + count("sync_waiting_items") + count("sync_read_pages"), 0);
    }
}

}  // namespace
}  // namespace marlinde
