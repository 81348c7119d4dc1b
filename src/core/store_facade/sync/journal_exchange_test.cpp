/*
 * Tests the journal exchange against a real store with a signed-in account. Rows are put into
 * op_log through fixture helpers or raw SQL, the public functions run, and the outcome is read
 * back from the table or from the error chain. Much of the weight lies on failures: listing and
 * counting must agree on every row, and a failed marking must leave no trace. Raw updates, a
 * dropped table and a trigger bring about states that the normal write path is not used for here.
 */
#include "core/store_facade/sync/journal_exchange.hpp"

#include <gtest/gtest.h>

#include "core/journal.hpp"
#include "core/testing/sync_sign_in.hpp"
#include "core/testing/sync_test_fixture.hpp"

namespace marlinde {
namespace {

// Signs in before each test, because marking checks the sign-in and would otherwise be refused
// before it reaches op_log.
class JournalExchange : public testing::SyncStoreTest {
protected:
    JournalExchange() {
        // A constructor has no result to return, so a failed sign-in is thrown and the test ends
        // before its body runs.
        if (!set_sync_account(store_, {"global", "user_1", std::nullopt})) throw std::runtime_error("sign in");
    }
    Result<void> mark(const std::vector<SyncPushAck>& acks) {
        return mark_sync_events_pushed(store_, testing::stored_sign_in(store_), acks);
    }
    std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        auto events = list_pending_sync_events(store_);
        for (const auto& event : *events) ids.push_back(event.client_op_id);
        return ids;
    }
    std::vector<std::vector<std::string>> marks() {
        // Rows come in the order they were added, and a null column appears as the text NULL in
        // the expected values.
        return rows("select client_op_id, sync_status, server_seq, sync_error from op_log order by rowid");
    }
};

TEST_F(JournalExchange, ListsPendingEntriesByTimeThenWriteOrder) {
    // Same clock tick, ids in the opposite order of writing: rowid decides.
    add_op({.id = "op_z", .created_at = "2026-01-01T00:00:01+00:00"});
    add_op({.id = "op_y", .created_at = "2026-01-01T00:00:01+00:00"});
    // Its time lies between op_w and the other two, so it would show up second in the list if the
    // status were not filtered.
    add_op({.id = "op_x", .created_at = "2026-01-01T00:00:00.5+00:00", .sync_status = "synced", .server_seq = 1});
    add_op({.id = "op_w", .created_at = "2026-01-01T00:00:00+00:00"});
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"op_w", "op_z", "op_y"}));
    // Counting must leave out the synced entry as well: four rows, three pending.
    EXPECT_EQ(*count_pending_sync_events(store_), 3);
}

TEST_F(JournalExchange, EventCarriesTheEntryAsWritten) {
    {
        auto db = lock();
        // The two entries get different payload versions, 6 and 2, so that a fixed or mixed-up
        // version would be noticed.
        ASSERT_TRUE(append_op_log_entry(db, "space", "space_9", "space.rename",
                                        {{"name", "Work"}, {"fromName", "Old"}, {"updatedAt", "t"}}, 6));
        ASSERT_TRUE(append_op_log_entry(db, "item", "item_9", "item.reorder", {{"sortKey", "k"}}, 2));
    }
    auto events = *list_pending_sync_events(store_);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].client_op_id, text("select id from op_log where op_type = 'space.rename'"));
    EXPECT_EQ(events[0].entity_type, "space");
    EXPECT_EQ(events[0].entity_id, "space_9");
    EXPECT_EQ(events[0].op_type, "space.rename");
    EXPECT_EQ(events[0].payload_version, 6);
    // The values are compared as parsed JSON, so the order in which the keys were written does not
    // matter.
    EXPECT_EQ(*events[0].payload.parse(), (nlohmann::json{{"fromName", "Old"}, {"name", "Work"}, {"updatedAt", "t"}}));
    EXPECT_EQ(events[0].client_created_at, text("select created_at from op_log where op_type = 'space.rename'"));
    // The entry has not been acknowledged yet, so it has no sequence.
    EXPECT_EQ(events[0].server_seq, std::nullopt);
    EXPECT_EQ(events[1].payload_version, 2);
}

TEST_F(JournalExchange, ListingFailuresNameTheirStep) {
    add_op({.id = "op_1", .payload = "not json"});
    auto bad_payload = list_pending_sync_events(store_);
    ASSERT_FALSE(bad_payload);
    EXPECT_EQ(bad_payload.error().message(), "map pending sync events");
    auto counted = count_pending_sync_events(store_);
    ASSERT_FALSE(counted);
    // The quick count meets the bad row, gives up and lets the listing fail, so the two errors
    // must be equal as a whole.
    EXPECT_EQ(counted.error(), bad_payload.error());

    // The payload is mended in the same step, which leaves the version as the one reason for the
    // failure.
    exec("update op_log set payload = '{}', payload_version = 'six'");
    EXPECT_EQ(testing::failure(count_pending_sync_events(store_)), "map pending sync events");

    // Without the table the failure moves from mapping a row to preparing the query, and the
    // message must move with it.
    exec("drop table op_log");
    EXPECT_EQ(testing::failure(list_pending_sync_events(store_)), "prepare pending sync query");
    EXPECT_EQ(testing::failure(count_pending_sync_events(store_)), "prepare pending sync query");
}

// A payload is kept as its text, but still checked as it is listed: one that
// is not a JSON value fails the listing with the parser's own message.
TEST_F(JournalExchange, AnUnreadablePayloadFailsTheListingWithTheParsersMessage) {
    using namespace std::string_literals;
    const std::string conversion = "Conversion error from type Text at index: 0, ";
    // The s suffix on the last payload keeps the zero byte and what follows it; a plain literal
    // would end at the zero. Its error names column 5, the payload, and comes from reading the
    // text, before any JSON is parsed. The 300 brackets exceed the limit of 256 levels.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", conversion +
                         "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing "
                         "value - invalid literal; last read: 'no'"},
        {"{} x", conversion +
                     "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing "
                     "value - invalid literal; last read: '{} x'; expected end of input"},
        {R"({"n":1e400})", conversion + "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
        {std::string(300, '[') + std::string(300, ']'), conversion + "JSON nested deeper than 256 levels"},
        {"{}\0\xff"s, "Text encoding error at index: 5: invalid utf-8 sequence"},
    };
    for (const auto& [payload, cause] : cases) {
        exec("delete from op_log");
        // A good row comes first, so the listing has to fail even after it has already mapped an
        // event.
        add_op({.id = "op_good"});
        add_op({.id = "op_bad", .payload = payload});
        auto listed = list_pending_sync_events(store_);
        ASSERT_FALSE(listed) << payload;
        // The chain runs from the outer step to the cause, so this checks both texts and that
        // nothing stands between them.
        EXPECT_EQ(listed.error().chain(), (std::vector<std::string>{"map pending sync events", cause}));
    }
}

// The count reads no value it does not need, yet fails exactly where the
// listing fails, with the listing's error, whatever the payload or columns.
TEST_F(JournalExchange, CountingFailsExactlyWhereListingFails) {
    using namespace std::string_literals;
    struct Case {
        std::string payload;
        std::string change;  // applied to the row after it is written
    };
    // No case says whether it should pass: the test asks for agreement alone. The first group
    // varies the payload text with odd bytes, escapes, numbers and syntax. The second keeps a
    // plain payload and spoils one column at a time with a null, a blob, bad text or a version
    // written as text.
    const std::vector<Case> cases = {
        {R"({"body":"edited","updatedAt":"t"})", ""},
        {"\xef\xbb\xbf {\"a\":[1,2.5e3,null]} "s, ""},
        {"{}\0after"s, ""},
        {R"({"s":"\ud83d\ude00"})", ""},
        {"123456789012345678901234567890", ""},
        {R"({"s":"\ud800"})", ""},
        {R"({"s":"\udc00x"})", ""},
        {R"({"n":1e400})", ""},
        {R"({"a":1,})", ""},
        {"\"\xed\xa0\x80\""s, ""},
        {"", ""},
        {"{}", "update op_log set payload = x'7b7d'"},
        {"{}", "update op_log set client_op_id = null"},
        {"{}", "update op_log set entity_id = x'41'"},
        {"{}", "update op_log set op_type = x'41'"},
        {"{}", "update op_log set created_at = cast(x'ff' as text)"},
        {"{}", "update op_log set payload = cast(x'22ff22' as text)"},
        {"{}", "update op_log set payload_version = '6'"},
        {"{}", "update op_log set payload_version = '6x'"},
    };
    for (const auto& c : cases) {
        exec("delete from op_log");
        add_op({.id = "op_good"});
        add_op({.id = "op_case", .payload = c.payload});
        // The change is limited to op_case, so op_good stays readable and at most one row is at
        // fault.
        if (!c.change.empty()) exec(c.change + " where id = 'op_case'");
        auto listed = list_pending_sync_events(store_);
        auto counted = count_pending_sync_events(store_);
        ASSERT_EQ(bool(counted), bool(listed)) << c.payload << " " << c.change;
        if (listed) {
            // Both op_good and op_case are pending and readable here.
            EXPECT_EQ(*counted, 2);
        } else {
            EXPECT_EQ(counted.error().joined(), listed.error().joined()) << c.payload << " " << c.change;
        }
    }
}

TEST_F(JournalExchange, MarkingIgnoresUnknownIdsAndKeepsTheLastOfRepeatedAcks) {
    add_op({.id = "op_1"});
    add_op({.id = "op_2"});
    add_op({.id = "op_3", .sync_status = "synced", .server_seq = 5});
    exec("update op_log set sync_error = 'timeout' where id = 'op_1'");
    // op_1 is acknowledged twice, with 10 and then 13, and ends at 13 with its old error cleared.
    // op_unknown matches no row, which is no failure. op_3 was already synced with 5 and still
    // takes 12, because the update does not look at the status.
    ASSERT_TRUE(mark({{"op_1", 10}, {"op_unknown", 11}, {"op_3", 12}, {"op_1", 13}}));
    EXPECT_EQ(marks(), (std::vector<std::vector<std::string>>{{"op_1", "synced", "13", "NULL"},
                                                              {"op_2", "pending", "NULL", "NULL"},
                                                              {"op_3", "synced", "12", "NULL"}}));
    // One time for the whole call.
    EXPECT_EQ(count("(select distinct synced_at from op_log where synced_at is not null)"), 1);
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"op_2"}));
    // An empty list still passes the sign-in check and succeeds without preparing an update.
    EXPECT_TRUE(mark({}));
}

TEST_F(JournalExchange, FailedMarkRecordsNoAcknowledgementOfTheCall) {
    add_op({.id = "op_1"});
    add_op({.id = "op_2"});
    // The trigger lets op_1 through and aborts on op_2, so the call fails after one row has
    // already been changed.
    exec(
        "create trigger refuse_op_2 before update on op_log when old.id = 'op_2' "
        "begin select raise(abort, 'refused'); end");
    auto result = mark({{"op_1", 1}, {"op_2", 2}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "mark op op_2 synced");
    // Both are pending again: the rollback also took back the mark on op_1.
    EXPECT_EQ(count("op_log where sync_status = 'pending'"), 2);
}

}  // namespace
}  // namespace marlinde
