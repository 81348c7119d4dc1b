// A faulty server, or a device that writes through one what no client of
// ours would: a vault snapshot with bad records, events the JSON reader
// cannot hold, attachment names too long to place, sequence numbers that
// lie, and files served wrong. Each is met by whole `marlinde sync run-once`
// processes; afterwards sync goes on, nothing of the device's own is
// touched, and the status says what happened.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/records/pulled_snapshot.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/sync/asset_fetch_failures.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "sync/sync_classification.hpp"
#include "sync_device.hpp"

namespace marlinde::sync_e2e {
namespace {

using nlohmann::json;
using sync_backend::Fault;
using sync_backend::FaultKind;

std::string event_text(const std::string& op_id, const std::string& item_id, const std::string& payload) {
    return R"({"clientOpId":")" + op_id + R"(","entityType":"item","entityId":")" + item_id +
           R"(","opType":"item.create","payloadVersion":6,"payload":)" + payload +
           R"(,"clientCreatedAt":"2026-12-01T00:00:00+00:00")";
}

// An item of a snapshot in this program's form, with `body` as its text.
json snapshot_item(const std::string& id, const std::string& body) {
    return {{"id", id},
            {"body", body},
            {"bodyFormat", "plain"},
            {"status", "inbox"},
            {"kind", "plain"},
            {"queueId", "inbox"},
            {"spaceId", "space_general"},
            {"spaceName", "General"},
            {"sortKey", "k_" + id},
            {"source", "sync"},
            {"createdAt", "2026-12-01T00:00:00+00:00"},
            {"updatedAt", "2026-12-01T00:00:00+00:00"},
            {"deletedAt", nullptr},
            {"purgeAfter", nullptr},
            {"starredAt", nullptr},
            {"assets", json::array()}};
}

std::string snapshot_text(const std::string& items) {
    return R"({"payloadVersion":6,"createdAt":"2026-12-01T00:00:00+00:00","spaceTypes":[],"spaces":[],"items":)" +
           items + "}";
}

// A text attachment of `item_id` in the form this program writes, but for its name.
json text_attachment(const std::string& id, const std::string& item_id, const std::string& extension) {
    const std::string name = id + "." + extension;
    return {{"id", id},
            {"itemId", item_id},
            {"kind", "file"},
            {"captureMode", "file"},
            {"mimeType", "text/plain"},
            {"filename", "note." + extension},
            {"relativePath", "assets/items/" + item_id + "/" + name},
            {"sizeBytes", 3},
            {"sha256", std::string(64, 'a')},
            {"width", 0},
            {"height", 0},
            {"createdAt", "2026-12-01T00:00:00+00:00"}};
}

class CraftedServerTest : public SyncE2eTest {
protected:
    // One `marlinde sync run-once` process on the profile.
    cli_test::RunResult cli_pass(SyncDevice& device) {
        device.close();
        auto run = run_once(device);
        device.reopen();
        return run;
    }
    void expect_synced(SyncDevice& device) {
        auto run = cli_pass(device);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(json::parse(run.out).at("state"), "synced") << run.out;
    }
    std::string cursor(SyncDevice& device) {
        return device.text("select value from sync_state where key = 'last_pulled_server_seq'");
    }
    std::int64_t append(const std::string& raw) {
        auto seq = backend->append_raw_event(user_id, kPeer, raw);
        EXPECT_TRUE(seq) << seq.error().joined();
        return seq.value_or(0);
    }
    // A capture on `from` reaches `to` by their next passes.
    void expect_a_later_capture_arrives(SyncDevice& from, SyncDevice& to) {
        auto later = capture_item_in_store(from.store(), "later " + std::to_string(++captures_), std::nullopt,
                                           std::nullopt, "test", {});
        ASSERT_TRUE(later) << later.error().joined();
        expect_synced(from);
        expect_synced(to);
        EXPECT_EQ(to.text("select body from items where id = '" + later->id + "'"), later->body);
    }
    // Two devices that joined the vault long ago, each with an item of its own.
    void join_two() {
        a = device("a");
        b = device("b");
        auto own = capture_item_in_store(b->store(), "b's own", std::nullopt, std::nullopt, "test",
                                         {file_draft("own.bin", 'o')});
        ASSERT_TRUE(own) << own.error().joined();
        b_own = own->id;
        expect_synced(*a);
        expect_synced(*b);
        expect_synced(*a);
        b_own_rows = b->rows("select * from items where id = '" + b_own + "'");
    }
    void expect_b_own_untouched() { EXPECT_EQ(b->rows("select * from items where id = '" + b_own + "'"), b_own_rows); }

    std::unique_ptr<SyncDevice> a, b;
    std::string b_own;
    std::vector<std::vector<std::string>> b_own_rows;
    int captures_ = 0;
};

TEST_F(CraftedServerTest, ABadSnapshotNeverStopsAJoinedDeviceAndAJoiningOneTakesItRecordByRecord) {
    join_two();
    enum class Joiner { RefusesTheBadItem, NeedsANewerVersion, CannotReadTheSnapshot };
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
                           bad["status"] = "bogus";
                           return bad.dump();
                       }() +
                       "]"),
         Joiner::NeedsANewerVersion},
        {"items a string", snapshot_text(R"("items")"), Joiner::CannotReadTheSnapshot},
        {"the snapshot a number", "5", Joiner::CannotReadTheSnapshot},
    };
    int joiners = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(backend->put_raw_snapshot(user_id, c.snapshot));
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
                EXPECT_EQ(joining->rows("select op_type, entity_type, entity_id from sync_refused_events"),
                          (std::vector<std::vector<std::string>>{{"snapshot", "item", "item_snap_bad"}}));
                EXPECT_EQ(json::parse(run.out).at("message"),
                          "Synced; 1 change(s) from other devices could not be applied");
                break;
            case Joiner::NeedsANewerVersion:
                EXPECT_EQ(run.status, 1);
                EXPECT_NE(run.err.find(kNewerVersionSyncMessage), std::string::npos) << run.err;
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

TEST_F(CraftedServerTest, UndecodableTextOrNumbersRefuseOnlyTheirEvent) {
    join_two();
    const std::string undecodable[] = {
        R"({"body":"\ud800"})",
        R"({"body":"ok","note":"\udfff"})",
        R"({"body":"ok","n":1e400})",
        R"({"body":"ok","n":-1e400})",
    };
    int i = 0;
    for (const auto& payload : undecodable) {
        append(event_text("op_bad_" + std::to_string(i), "item_bad_" + std::to_string(i), payload) + "}");
        append(event_text("op_ok_" + std::to_string(i), "item_ok_" + std::to_string(i), R"({"body":"fine"})") + "}");
        ++i;
    }
    const std::int64_t latest = backend->vault(user_id)->latest_server_seq;
    auto run = cli_pass(*b);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json::parse(run.out).at("message"), "Synced; 4 change(s) from other devices could not be applied");
    EXPECT_EQ(b->text("select count(*) from items where id like 'item_ok_%'"), "4");
    EXPECT_EQ(b->text("select count(*) from items where id like 'item_bad_%'"), "0");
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
    ASSERT_TRUE(backend->add_fault({.route = "sync-pull", .kind = FaultKind::Status, .status = 200, .body = page}));
    ASSERT_TRUE(backend->add_fault({.route = "sync-ack", .kind = FaultKind::Status, .status = 200, .body = "{}"}));
    auto stored = cli_pass(*b);
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(b->text("select body from items where id = 'item_raw_ok'"), "raw");
    EXPECT_EQ(b->text("select count(*) from sync_refused_events where client_op_id = 'op_raw_bad'"), "1");
}

TEST_F(CraftedServerTest, AttachmentNamesOver255BytesAreRefusedAloneAndALocalFileOfSuchANameSyncs) {
    join_two();
    const std::string long_id = "asset_" + std::string(246, 'x');  // 252 bytes, 256 with ".txt"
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
    EXPECT_EQ(joining->text("select count(*) from sync_refused_events where entity_type = 'item_asset' and reason "
                            "like '%longer than 255 bytes%'"),
              "2");
    EXPECT_EQ(joining->text("select count(*) from item_assets where item_id like 'item_long_%'"), "0");

    // A local file of such a name gets no extension and reaches the other device.
    auto local = capture_item_in_store(a->store(), "long name", std::nullopt, std::nullopt, "test",
                                       {file_draft("report." + long_extension, 'r')});
    ASSERT_TRUE(local) << local.error().joined();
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
    for (const char* seq_text : {"1000000000000", "9223372036854775807"}) {
        const std::string seq = seq_text;
        SCOPED_TRACE(seq);
        const std::string page = R"({"events":[)" + event_text("op_lie_" + seq, "item_lie", R"({"body":"lie"})") +
                                 R"(,"serverSeq":)" + seq + R"(}],"latestServerSeq":)" + std::to_string(latest) + "}";
        ASSERT_TRUE(backend->add_fault({.route = "sync-pull", .kind = FaultKind::Status, .status = 200, .body = page}));
        auto run = cli_pass(*b);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("Cloud Sync server error"), std::string::npos) << run.err;
        EXPECT_EQ(cursor(*b), before);
        EXPECT_EQ(b->text("select count(*) from items where id = 'item_lie'"), "0");
        EXPECT_EQ(sync::classify_sync_error_text(run.err), sync::SyncFailureGroup::Other) << "shown as an error";
    }
    expect_a_later_capture_arrives(*a, *b);
    expect_b_own_untouched();

    // A server put back to an older copy numbers new events again below the cursor.
    const std::int64_t read = std::stoll(cursor(*b));
    ASSERT_TRUE(backend->lose_events_after(user_id, read - 2));
    append(event_text("op_again_1", "item_again_1", R"({"body":"numbered again"})") + "}");
    auto behind = cli_pass(*b);
    EXPECT_EQ(behind.status, 1);
    EXPECT_NE(behind.err.find("the server's history is behind this device"), std::string::npos) << behind.err;
    EXPECT_EQ(sync::classify_sync_error_text(behind.err), sync::SyncFailureGroup::Other) << "shown as an error";
    EXPECT_EQ(cursor(*b), std::to_string(read));
    // Once the server has caught up, what comes after the cursor arrives.
    append(event_text("op_again_2", "item_again_2", R"({"body":"numbered again"})") + "}");
    append(event_text("op_again_3", "item_again_3", R"({"body":"after the cursor"})") + "}");
    expect_synced(*b);
    EXPECT_EQ(b->text("select body from items where id = 'item_again_3'"), "after the cursor");
    expect_a_later_capture_arrives(*a, *b);
    expect_b_own_untouched();
}

TEST_F(CraftedServerTest, AFileServedWrongOnceIsFetchedAgainAndOnlyOneMissingForGoodIsRefused) {
    join_two();
    struct Case {
        const char* label;
        Fault fault;
        std::string message;
    };
    const Case cases[] = {
        {"other bytes once", {.kind = FaultKind::WrongBytes}, "sent bytes that do not match its checksum"},
        {"null once",
         {.route = "sync-asset-get", .kind = FaultKind::Status, .status = 200, .body = R"({"bytesBase64":null})"},
         "does not have it"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto item = capture_item_in_store(a->store(), "file " + std::to_string(n), std::nullopt, std::nullopt, "test",
                                          {file_draft("f" + std::to_string(n) + ".bin", static_cast<char>('a' + n))});
        ++n;
        ASSERT_TRUE(item);
        expect_synced(*a);
        const std::string before = cursor(*b);
        ASSERT_TRUE(backend->add_fault(c.fault));
        auto failed = cli_pass(*b);
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
        EXPECT_EQ(cursor(*b), before);
        expect_synced(*b);
        EXPECT_EQ(b->text("select count(*) from item_assets where id = '" + item->assets[0].id + "'"), "1");
        EXPECT_TRUE(fs::exists(b->file(item->assets[0])));
        EXPECT_EQ(b->text("select count(*) from sync_refused_events"), "0");
    }

    // Missing for good: refused on the third pass, and the pass after it goes on.
    auto gone =
        capture_item_in_store(a->store(), "gone", std::nullopt, std::nullopt, "test", {file_draft("g.bin", 'g')});
    ASSERT_TRUE(gone);
    expect_synced(*a);
    ASSERT_TRUE(backend->add_fault({.kind = FaultKind::MissingAsset, .times = 0}));
    for (int pass = 1; pass < kAssetFetchAttempts; ++pass) {
        auto failed = cli_pass(*b);
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.err.find("does not have it"), std::string::npos) << failed.err;
    }
    expect_synced(*b);
    EXPECT_EQ(b->text("select reason from sync_refused_events where entity_id = '" + gone->id + "'"),
              "sync asset " + gone->assets[0].id + " is missing from remote storage");
    backend->clear_faults();
    expect_a_later_capture_arrives(*a, *b);
    expect_b_own_untouched();
}

}  // namespace
}  // namespace marlinde::sync_e2e
