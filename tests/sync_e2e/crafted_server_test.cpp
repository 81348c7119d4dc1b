// A faulty server, or a device that writes through one what no client of
// ours would: a vault snapshot with bad records, events the JSON reader
// cannot hold, attachment names too long to place, sequence numbers that lie
// or cannot be read, pages in an order the contract allows, a pass cut short
// by its bound and an acknowledgement the server never gave out. Each is met
// by whole `marlinde sync run-once` processes; afterwards sync goes on,
// nothing of the device's own is touched, and the status says what happened.
#include <gtest/gtest.h>

#include "core/records/pulled_snapshot.hpp"
#include "core/store_facade/items/mutation.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "crafted_server.hpp"
#include "sync/sync_classification.hpp"

namespace marlinde::sync_e2e {
namespace {

using sync_backend::Fault;
using sync_backend::FaultKind;

// Each case replaces the vault's snapshot and then meets it from two sides. The joined pair must
// sync and exchange a capture as if nothing had happened, and a brand-new device, which does read
// the snapshot, must end in the outcome that the case names.
TEST_F(CraftedServerTest, ABadSnapshotNeverStopsAJoinedDeviceAndAJoiningOneTakesItRecordByRecord) {
    join_two();
    // The first outcome is a pass that succeeds without the one record. The other two are passes
    // that exit with 1 and store nothing of the snapshot, told apart by their message.
    enum class Joiner { RefusesTheBadItem, NeedsANewerVersion, CannotReadTheSnapshot };
    // Travels beside each bad item, so that the checks can tell one refused record from a refused
    // snapshot.
    const json good = snapshot_item("item_snap_good", "good");
    const std::string good_text = good.dump();
    struct Case {
        const char* label;
        std::string snapshot;
        Joiner joiner;
    };
    const Case cases[] = {
        {"an item without body",
         snapshot_text("[" + good_text + "," +
                       [] {
                           json bad = snapshot_item("item_snap_bad", "x");
                           bad.erase("body");
                           return bad.dump();
                       }() +
                       "]"),
         Joiner::RefusesTheBadItem},
        {"a body holding a lone surrogate",
         snapshot_text("[" + good_text + "," + std::string(R"({"id":"item_snap_bad","body":"\ud800"})") + "]"),
         Joiner::RefusesTheBadItem},
        {"a number out of range", snapshot_text("[" + good_text + R"(,{"id":"item_snap_bad","sortKey":1e400}])"),
         Joiner::RefusesTheBadItem},
        {"a status of a newer version",
         snapshot_text("[" + good_text + "," +
                       [] {
                           json bad = snapshot_item("item_snap_bad", "x");
                           // A status this program does not know counts as a sign of a newer
                           // version, so the whole snapshot is turned down and the good item stays
                           // out too. A body that is missing or undecodable costs just its own
                           // record.
                           bad["status"] = "bogus";
                           return bad.dump();
                       }() +
                       "]"),
         Joiner::NeedsANewerVersion},
        {"items a string", snapshot_text(R"("items")"), Joiner::CannotReadTheSnapshot},
        {"the snapshot a number", "5", Joiner::CannotReadTheSnapshot},
    };
    // Numbers the device names, because each case needs a profile that has not joined yet.
    int joiners = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(backend->put_raw_snapshot(user_id, c.snapshot));
        // Both passes run with the bad snapshot already in place, before any new device appears.
        expect_synced(*a);
        expect_synced(*b);
        expect_a_later_capture_arrives(*a, *b);
        expect_b_own_untouched();

        auto joining = device("joiner" + std::to_string(++joiners));
        auto run = cli_pass(*joining);
        switch (c.joiner) {
            case Joiner::RefusesTheBadItem:
                ASSERT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(joining->text("select body from items where id = 'item_snap_good'"), "good");
                EXPECT_EQ(joining->text("select count(*) from items where id = 'item_snap_bad'"), "0");
                // The refusal is kept as a row with "snapshot" as its op type and the id of the
                // bad item, and the comparison of the whole table shows that nothing else was
                // refused.
                EXPECT_EQ(joining->rows("select op_type, entity_type, entity_id from sync_refused_events"),
                          (std::vector<std::vector<std::string>>{{"snapshot", "item", "item_snap_bad"}}));
                EXPECT_EQ(json::parse(run.out).at("message"),
                          "Synced; 1 change(s) from other devices could not be applied");
                break;
            case Joiner::NeedsANewerVersion:
                EXPECT_EQ(run.status, 1);
                EXPECT_NE(run.err.find(kNewerVersionSyncMessage), std::string::npos) << run.err;
                // The good item was readable, yet it must not be stored: a pass that fails on the
                // snapshot leaves no part of it behind.
                EXPECT_EQ(joining->text("select count(*) from items where id = 'item_snap_good'"), "0");
                break;
            case Joiner::CannotReadTheSnapshot:
                EXPECT_EQ(run.status, 1);
                EXPECT_NE(run.err.find(kUnreadableSnapshotMessage), std::string::npos) << run.err;
                EXPECT_EQ(joining->text("select count(*) from items where id = 'item_snap_good'"), "0");
                EXPECT_EQ(sync::classify_sync_error_text(run.err), sync::SyncFailureGroup::Other)
                    << "shown as an error";
                break;
        }
    }
}

// Each undecodable event is followed by a sound one, so a pass that stopped at the first bad
// payload, or dropped the page around it, would miss items that the counts below expect.
TEST_F(CraftedServerTest, UndecodableTextOrNumbersRefuseOnlyTheirEvent) {
    join_two();
    // These follow the JSON grammar but cannot be held once decoded: half of a surrogate pair is
    // no character, and 1e400 is beyond a double, whose largest value is near 1.8e308. The second
    // payload has a good body and the bad text in another member, which still refuses the event.
    const std::string undecodable[] = {
        R"({"body":"\ud800"})",
        R"({"body":"ok","note":"\udfff"})",
        R"({"body":"ok","n":1e400})",
        R"({"body":"ok","n":-1e400})",
    };
    int i = 0;
    for (const auto& payload : undecodable) {
        // event_text leaves its object open so that a caller can add members such as serverSeq;
        // the closing brace is added here.
        append(event_text("op_bad_" + std::to_string(i), "item_bad_" + std::to_string(i), payload) + "}");
        append(event_text("op_ok_" + std::to_string(i), "item_ok_" + std::to_string(i), R"({"body":"fine"})") + "}");
        ++i;
    }
    // Read after the last append, so it covers the refused events too. The cursor must reach it,
    // or the next pass would pull the same bad events again.
    const std::int64_t latest = backend->vault(user_id)->latest_server_seq;
    auto run = cli_pass(*b);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json::parse(run.out).at("message"), "Synced; 4 change(s) from other devices could not be applied");
    EXPECT_EQ(b->text("select count(*) from items where id like 'item_ok_%'"), "4");
    EXPECT_EQ(b->text("select count(*) from items where id like 'item_bad_%'"), "0");
    // A refused event is recorded with the device that wrote it, here the peer under whose id
    // `append` stores raw events.
    EXPECT_EQ(b->text("select count(*) from sync_refused_events where client_op_id like 'op_bad_%' and device_id = '" +
                      std::string(kPeer) + "'"),
              "4");
    EXPECT_EQ(cursor(*b), std::to_string(latest));
    expect_b_own_untouched();
    expect_a_later_capture_arrives(*a, *b);

    // The same bytes as a stored reply, and a page whose frame cannot be read.
    const std::string page = R"({"events":[)" + event_text("op_raw_bad", "item_raw_bad", R"({"body":"\ud800"})") +
                             R"(,"serverSeq":)" + std::to_string(latest + 10) + "}," +
                             event_text("op_raw_ok", "item_raw_ok", R"({"body":"raw"})") + R"(,"serverSeq":)" +
                             std::to_string(latest + 11) + R"(}],"latestServerSeq":)" + std::to_string(latest + 11) +
                             "}";
    // The canned reply takes the place of the backend's own page, so the bytes reach the client
    // exactly as written above.
    ASSERT_TRUE(backend->add_fault({.route = "sync-pull", .kind = FaultKind::Status, .status = 200, .body = page}));
    // The page uses latest + 10 and latest + 11, numbers the backend has not given out, so the
    // acknowledgement gets a canned reply as well.
    ASSERT_TRUE(backend->add_fault({.route = "sync-ack", .kind = FaultKind::Status, .status = 200, .body = "{}"}));
    auto stored = cli_pass(*b);
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(b->text("select body from items where id = 'item_raw_ok'"), "raw");
    EXPECT_EQ(b->text("select count(*) from sync_refused_events where client_op_id = 'op_raw_bad'"), "1");
}

TEST_F(CraftedServerTest, AttachmentNamesOver255BytesAreRefusedAloneAndALocalFileOfSuchANameSyncs) {
    join_two();
    const std::string long_id = "asset_" + std::string(246, 'x');  // 252 bytes, 256 with ".txt"
    // The stored name is the id, a dot and the extension. With the 42-byte id of the second case
    // that makes 42 + 1 + 215 = 258 bytes, over the limit although the id itself is short.
    const std::string long_extension(215, 'e');
    struct Case {
        const char* label;
        json attachment;
    };
    const Case cases[] = {
        {"an id of 252 bytes", text_attachment(long_id, "item_long_0", "txt")},
        {"an extension of 215 letters",
         text_attachment("asset_00000000-0000-4000-8000-000000000001", "item_long_1", long_extension)},
    };
    // Collects the same items for the second half of the test, so one set of attachments is met
    // first as events and then as snapshot records.
    std::vector<json> snapshot_items;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string item_id = "item_long_" + std::to_string(i);
        json payload = {{"body", "long"}, {"assets", {cases[i].attachment}}};
        append(event_text("op_long_" + std::to_string(i), item_id, payload.dump()) + "}");
        json item = snapshot_item(item_id, "long");
        item["assets"] = {cases[i].attachment};
        snapshot_items.push_back(item);
    }
    snapshot_items.push_back(snapshot_item("item_snap_good", "good"));
    auto run = cli_pass(*b);
    ASSERT_EQ(run.status, 0) << run.err;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        // The LIKE is the selected value, so "1" proves both that the event was refused and that
        // the reason names the length.
        EXPECT_EQ(b->text("select reason like '%longer than 255 bytes%' from sync_refused_events where client_op_id "
                          "= 'op_long_" +
                          std::to_string(i) + "'"),
                  "1");
    }
    expect_b_own_untouched();
    expect_a_later_capture_arrives(*a, *b);

    // In a snapshot: a joining device refuses those attachments and finishes its first pass.
    ASSERT_TRUE(backend->put_raw_snapshot(user_id, snapshot_text(json(snapshot_items).dump())));
    auto joining = device("joiner");
    auto joined = cli_pass(*joining);
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joining->text("select body from items where id = 'item_snap_good'"), "good");
    // In a snapshot the refusal falls on the attachment, not on the item: one row of type
    // item_asset for each of the two cases.
    EXPECT_EQ(joining->text("select count(*) from sync_refused_events where entity_type = 'item_asset' and reason "
                            "like '%longer than 255 bytes%'"),
              "2");
    EXPECT_EQ(joining->text("select count(*) from item_assets where item_id like 'item_long_%'"), "0");

    // A local file of such a name gets no extension and reaches the other device.
    auto local = capture_item_in_store(a->store(), "long name", std::nullopt, std::nullopt, "test",
                                       {file_draft("report." + long_extension, 'r')});
    ASSERT_TRUE(local) << local.error().joined();
    // The original name is only 7 + 215 = 222 bytes long, but an id followed by that extension
    // could pass 255. The stored name is therefore the bare id, which the other device can place
    // as well.
    EXPECT_EQ(local->assets[0].relative_path, "assets/items/" + local->id + "/" + local->assets[0].id);
    expect_synced(*a);
    expect_synced(*b);
    EXPECT_EQ(b->text("select relative_path from item_assets where id = '" + local->assets[0].id + "'"),
              local->assets[0].relative_path);
    EXPECT_TRUE(fs::exists(b->file(local->assets[0])));
}

TEST_F(CraftedServerTest, SequenceNumbersThatLieFailThePassAndMoveNothing) {
    join_two();
    const std::int64_t latest = backend->vault(user_id)->latest_server_seq;
    const std::string before = cursor(*b);
    // The second number is the largest signed 64-bit integer, where adding one to find the next
    // position would overflow. Both lie far above the latestServerSeq that the same page states.
    for (const char* seq_text : {"1000000000000", "9223372036854775807"}) {
        const std::string seq = seq_text;
        SCOPED_TRACE(seq);
        const std::string page = R"({"events":[)" + event_text("op_lie_" + seq, "item_lie", R"({"body":"lie"})") +
                                 R"(,"serverSeq":)" + seq + R"(}],"latestServerSeq":)" + std::to_string(latest) + "}";
        ASSERT_TRUE(backend->add_fault({.route = "sync-pull", .kind = FaultKind::Status, .status = 200, .body = page}));
        auto run = cli_pass(*b);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("Cloud Sync server error"), std::string::npos) << run.err;
        // A cursor moved to such a number would stand above the sequences that real events get,
        // and later changes would be passed over. The capture sent after this loop shows that they
        // still arrive.
        EXPECT_EQ(cursor(*b), before);
        EXPECT_EQ(b->text("select count(*) from items where id = 'item_lie'"), "0");
        EXPECT_EQ(sync::classify_sync_error_text(run.err), sync::SyncFailureGroup::Other) << "shown as an error";
    }
    expect_a_later_capture_arrives(*a, *b);
    expect_b_own_untouched();

    // A server put back to an older copy numbers new events again below the cursor.
    const std::int64_t read = std::stoll(cursor(*b));
    // Drops the events above read - 2. With a cursor of 10, events 9 and 10 are gone and the next
    // append is numbered 9, so the server's latest is below what this device has read.
    ASSERT_TRUE(backend->lose_events_after(user_id, read - 2));
    append(event_text("op_again_1", "item_again_1", R"({"body":"numbered again"})") + "}");
    auto behind = cli_pass(*b);
    EXPECT_EQ(behind.status, 1);
    EXPECT_NE(behind.err.find("the server's history is behind this device"), std::string::npos) << behind.err;
    EXPECT_EQ(sync::classify_sync_error_text(behind.err), sync::SyncFailureGroup::Other) << "shown as an error";
    // The cursor is not lowered to match the server; it waits until the numbering has passed it.
    EXPECT_EQ(cursor(*b), std::to_string(read));
    // Once the server has caught up, what comes after the cursor arrives.
    append(event_text("op_again_2", "item_again_2", R"({"body":"numbered again"})") + "}");
    // In the example above, the second append takes 10, the cursor's own number, and this one
    // takes 11, the first that lies after the cursor. Just this last one is checked for arrival.
    append(event_text("op_again_3", "item_again_3", R"({"body":"after the cursor"})") + "}");
    expect_synced(*b);
    EXPECT_EQ(b->text("select body from items where id = 'item_again_3'"), "after the cursor");
    expect_a_later_capture_arrives(*a, *b);
    expect_b_own_untouched();
}

// What the contract allows a page: new events in any order, and the event
// at the cursor again before them (a server that reads "after" inclusively).
// One pass applies each, in the order the page lists them.
TEST_F(CraftedServerTest, PagesInAnyOrderOrRepeatingTheCursorsEventApplyInOnePass) {
    join_two();
    // Closes the object that event_text leaves open, with the sequence as its last member.
    auto numbered = [&](const std::string& n, std::int64_t seq) {
        return event_text("op_order_" + n, "item_order_" + n, R"({"body":"order )" + n + R"("})") + R"(,"serverSeq":)" +
               std::to_string(seq) + "}";
    };
    auto page_of = [](const std::vector<std::string>& events, std::int64_t latest) {
        std::string page = R"({"events":[)";
        // Keeps the order of the list, which is what this test varies, with a comma before each
        // event but the first.
        for (std::size_t i = 0; i < events.size(); ++i) page += (i ? "," : "") + events[i];
        return page + R"(],"latestServerSeq":)" + std::to_string(latest) + "}";
    };
    // The events are stored for real before the canned page repeats them, so the page carries
    // numbers that the backend gave out and can see acknowledged.
    const std::int64_t first = append(event_text("op_order_1", "item_order_1", R"({"body":"order 1"})") + "}");
    const std::int64_t second = append(event_text("op_order_2", "item_order_2", R"({"body":"order 2"})") + "}");
    ASSERT_TRUE(backend->add_fault({.route = "sync-pull",
                                    .kind = FaultKind::Status,
                                    .status = 200,
                                    .body = page_of({numbered("2", second), numbered("1", first)}, second)}));
    expect_synced(*b);
    // The page lists the higher number first. A pass that moved its cursor event by event and
    // skipped what lies below it would lose item 1.
    EXPECT_EQ(b->text("select count(*) from items where id in ('item_order_1', 'item_order_2')"), "2");
    // The cursor ends at the highest sequence of the page, not at that of the last event listed.
    EXPECT_EQ(cursor(*b), std::to_string(second));

    const std::int64_t third = append(event_text("op_order_3", "item_order_3", R"({"body":"order 3"})") + "}");
    const std::int64_t fourth = append(event_text("op_order_4", "item_order_4", R"({"body":"order 4"})") + "}");
    // Event 2 sits exactly at the cursor and was applied by the pass before. Its return must
    // neither fail the page nor keep 3 and 4 from being applied.
    ASSERT_TRUE(backend->add_fault(
        {.route = "sync-pull",
         .kind = FaultKind::Status,
         .status = 200,
         .body = page_of({numbered("2", second), numbered("3", third), numbered("4", fourth)}, fourth)}));
    expect_synced(*b);
    EXPECT_EQ(b->text("select count(*) from items where id in ('item_order_3', 'item_order_4')"), "2");
    EXPECT_EQ(cursor(*b), std::to_string(fourth));
    expect_b_own_untouched();
    expect_a_later_capture_arrives(*a, *b);
}

// A server sequence that cannot be read is the server's fault: the page of
// two fails whole, and the next pass, given the page right, applies both.
TEST_F(CraftedServerTest, AGarbledServerSeqFailsThePageOnceAndItsEventsArrive) {
    join_two();
    struct Case {
        const char* label;
        std::string seq_members;  // for the first event, in place of its serverSeq
    };
    // Three ways for a sequence to be unreadable: not an integer, ambiguous because the member
    // occurs twice (even with equal values), and absent, with a harmless member in its place.
    const Case cases[] = {
        {"a fraction", R"("serverSeq":4.5)"},
        {"given twice", R"("serverSeq":1,"serverSeq":1)"},
        {"missing", R"("note":0)"},
    };
    // Gives each case its own op and item ids, so events of an earlier case cannot satisfy the
    // counts of a later one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string id = std::to_string(++n);
        const std::int64_t first =
            append(event_text("op_garbled_" + id, "item_garbled_" + id, R"({"body":"g"})") + "}");
        const std::int64_t second = append(event_text("op_next_" + id, "item_next_" + id, R"({"body":"next"})") + "}");
        const std::string page =
            R"({"events":[)" + event_text("op_garbled_" + id, "item_garbled_" + id, R"({"body":"g"})") + "," +
            c.seq_members + "}," + event_text("op_next_" + id, "item_next_" + id, R"({"body":"next"})") +
            R"(,"serverSeq":)" + std::to_string(second) + R"(}],"latestServerSeq":)" + std::to_string(second) + "}";
        const std::string before = cursor(*b);
        ASSERT_TRUE(backend->add_fault({.route = "sync-pull", .kind = FaultKind::Status, .status = 200, .body = page}));
        auto failed = cli_pass(*b);
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.err.find("Cloud Sync server error: the server sent a change whose server seq cannot be read"),
                  std::string::npos)
            << failed.err;
        EXPECT_EQ(cursor(*b), before);
        // The second event is sound but must wait too. Applying it would move the cursor to
        // `second`, past the garbled event, which would then not be asked for again.
        EXPECT_EQ(b->text("select count(*) from items where id = 'item_next_" + id + "'"), "0");
        // The canned page is used up, so this pass gets both events from the backend with their
        // true numbers.
        expect_synced(*b);
        EXPECT_EQ(b->text("select count(*) from items where id in ('item_garbled_" + id + "', 'item_next_" + id + "')"),
                  "2");
        EXPECT_EQ(cursor(*b), std::to_string(second));
        EXPECT_LT(first, second);
    }
    // Across the three cases no event was recorded as refused: the blame lies with the server's
    // page, and a refusal would have given up a good change.
    EXPECT_EQ(b->text("select count(*) from sync_refused_events"), "0");
}

// A pass that stops at its bound of pages says more changes wait on the
// server, and the next pass brings them.
TEST_F(CraftedServerTest, APassCutShortByItsPageBoundIsNotSynced) {
    join_two();
    // With one event to a page, the number of items that arrive equals the number of pages read.
    ASSERT_TRUE(backend->set_page_size(1));
    for (int i = 0; i < 250; ++i)
        append(event_text("op_many_" + std::to_string(i), "item_many_" + std::to_string(i), R"({"body":"many"})") +
               "}");
    auto first = cli_pass(*b);
    ASSERT_EQ(first.status, 0) << first.err;
    // The exit status is 0, since nothing failed; just the state and the message tell that the
    // pass is incomplete.
    EXPECT_EQ(json::parse(first.out).at("state"), "pending") << first.out;
    EXPECT_EQ(json::parse(first.out).at("message"), "More changes wait on the server") << first.out;
    // The bound is 200 pages, so 200 of the 250 events arrive now and the next pass brings the
    // remaining 50.
    EXPECT_EQ(b->text("select count(*) from items where id like 'item_many_%'"), "200");
    expect_synced(*b);
    EXPECT_EQ(b->text("select count(*) from items where id like 'item_many_%'"), "250");
}

// The server stores B's change but acknowledges it with a sequence it never
// gave out: the pass says so, and A's later edit of the same field still
// reaches B.
TEST_F(CraftedServerTest, AnAcknowledgementAboveTheServersLatestHidesNoLaterEdit) {
    join_two();
    ASSERT_TRUE(update_item_body_in_store(b->store(), b_own, "b's edit"));
    ASSERT_TRUE(backend->add_fault({.kind = FaultKind::FalseAcks, .ack_server_seq = 1000000000000}));
    auto lied = cli_pass(*b);
    EXPECT_EQ(lied.status, 1);
    EXPECT_NE(lied.err.find("Cloud Sync server error: the server acknowledged this device's changes up to server seq "
                            "1000000000000"),
              std::string::npos)
        << lied.err;
    EXPECT_EQ(sync::classify_sync_error_text(lied.err), sync::SyncFailureGroup::Other) << "shown as an error";
    // The false number must not be stored with b's own change. Sequences order the edits of a
    // field, so an edit recorded at 1000000000000 would seem newer than whatever a sends
    // afterwards.
    EXPECT_LE(std::stoll(b->text("select max(server_seq) from op_log")), backend->vault(user_id)->latest_server_seq);

    // a receives the edit although b's pass ended with an error, which shows that the server had
    // stored it.
    expect_synced(*a);
    EXPECT_EQ(a->text("select body from items where id = '" + b_own + "'"), "b's edit");
    ASSERT_TRUE(update_item_body_in_store(a->store(), b_own, "a's later edit"));
    expect_synced(*a);
    expect_synced(*b);
    // a's edit has an ordinary sequence, far below the false one, and it still replaces b's text.
    EXPECT_EQ(b->text("select body from items where id = '" + b_own + "'"), "a's later edit");
}

}  // namespace
}  // namespace marlinde::sync_e2e
