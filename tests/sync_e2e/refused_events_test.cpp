// A third device that writes what no client of ours would: its events go
// through the real test backend as raw JSON, and the device pulling them
// must apply only what is safe, refuse the rest one event at a time, and
// keep everything of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "backup/export.hpp"
#include "commands/application/sync_pass.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/query.hpp"
#include "core/store_facade/spaces/space_types.hpp"
#include "core/store_facade/spaces/spaces.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "sync/sync_classification.hpp"
#include "sync/sync_runner/transfer/pull.hpp"
#include "sync_device.hpp"

namespace marlinde::sync_e2e {
namespace {

using nlohmann::json;
using sync_backend::Fault;
using sync_backend::FaultKind;

// Builds a well-formed event, which with() and without() then bend in one place before append()
// puts it into the server's vault for a device to pull. The entity type is the part of op_type
// before the first dot: "space_type.create" gives "space_type". Version 6 is the one the tests
// expect to be applied, and 7 stands for a newer program.
json event(const std::string& op_id, const std::string& op_type, const std::string& entity_id, json payload) {
    return {{"clientOpId", op_id},
            {"entityType", op_type.substr(0, op_type.find('.'))},
            {"entityId", entity_id},
            {"opType", op_type},
            {"payloadVersion", 6},
            {"payload", std::move(payload)},
            {"clientCreatedAt", "2026-12-01T00:00:00+00:00"}};
}

// An image attachment in the form this program writes.
json attachment(const std::string& id, const std::string& item_id) {
    // The path is built from the two ids: "asset_x" in "item_bad" gives
    // "assets/items/item_bad/asset_x.png". Since the defaults agree with each other, a row that
    // overrides one member is refused for that member and not for a side effect.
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
            {"createdAt", "2026-12-01T00:00:00+00:00"}};
}

// Takes the value by copy, so a shared base event stays as it was for the next row. The member is
// added if absent and replaced otherwise; passing nullptr stores a JSON null, which is a different
// case from without().
json with(json value, const std::string& key, json member) {
    value[key] = std::move(member);
    return value;
}

json without(json value, const std::string& key) {
    value.erase(key);
    return value;
}

// Binary mode keeps the bytes exact for the comparison. A file that cannot be opened reads as an
// empty string, not as an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RefusedEventsTest : public SyncE2eTest {
protected:
    // Stores the text under the peer's device id and returns the server seq it got, from which
    // tests work out where the cursor must stop. On failure the expectation is already recorded
    // and 0 is returned.
    std::int64_t append(const std::string& raw) {
        auto seq = backend->append_raw_event(user_id, kPeer, raw);
        EXPECT_TRUE(seq) << seq.error().joined();
        return seq.value_or(0);
    }
    // Goes through the application's sync command and hands back its Result, so a test can check a
    // pass that is meant to stop with an error.
    Result<SyncStatus> pass(SyncDevice& device) {
        return application::execute_sync_pass(device.store(), services, "sync_run_once");
    }
};

// Mixes bad events with good ones in a single vault and syncs once. The device must apply each
// good one, record each bad one, and still hold its own item, attachment row and file unchanged.
TEST_F(RefusedEventsTest, EachEventNoVersionCouldApplyIsRefusedAloneAndTheDeviceKeepsItsOwn) {
    auto a = device("a");
    auto own =
        capture_item_in_store(a->store(), "mine", std::nullopt, std::nullopt, "test", {file_draft("m.bin", 'm')});
    ASSERT_TRUE(own) << own.error().joined();
    sync(*a);
    const ItemAsset mine = own->assets[0];
    const std::string mine_bytes = read_file(a->file(mine));
    // Selects whole rows, so a change to any column of the device's item or attachment shows up.
    // The attachment is looked up by its id alone, which also catches an event that moves it to
    // another item.
    auto own_rows = [&] {
        auto rows = a->rows("select * from items where id = '" + own->id + "'");
        for (auto& row : a->rows("select * from item_assets where id = '" + mine.id + "'")) rows.push_back(row);
        return rows;
    };
    const auto own_before = own_rows();

    // The id "op" is a placeholder; the loop below gives each row its own.
    json create = event("op", "item.create", "item_bad", {{"body", "bad"}});
    // Replaces the whole payload. A braced list of attachments arrives as a JSON array, while
    // json::object() stays an object, which the "assets an object" row needs.
    auto create_with = [&](json assets) { return with(create, "payload", {{"body", "bad"}, {"assets", assets}}); };
    // Aimed at the device's own item, so an event that was wrongly applied would show in
    // own_rows().
    auto on_own = [&](const std::string& op_type, json payload) { return event("op", op_type, own->id, payload); };
    json many = json::array();
    // Ids asset_0 to asset_100, each attachment valid by itself, so only their number can be the
    // reason for the refusal.
    for (int i = 0; i < 101; ++i) many.push_back(attachment("asset_" + std::to_string(i), "item_bad"));

    struct Row {
        const char* what;
        json event;
        bool refused = true;  // false: applied, harmlessly
    };
    // Each row keeps the rest of its event plausible. The 300-byte id is used for both the entity
    // and its attachment, so the two agree and only the length stands out. The attached path
    // climbs three folders, out of the item, "items" and "assets", and would end as "escape.png"
    // beside "assets". The NUL id is built with an explicit length because the literal alone would
    // end at the NUL.
    const std::vector<Row> rows = {
        {"payload missing", without(create, "payload")},
        {"payload null", with(create, "payload", nullptr)},
        {"payload a string of invalid JSON", with(create, "payload", "{not json")},
        {"entityId missing", without(create, "entityId")},
        {"entityId a number", with(create, "entityId", 7)},
        {"clientCreatedAt a number", with(create, "clientCreatedAt", 5)},
        {"payloadVersion a string", with(create, "payloadVersion", "6")},
        {"body a number", with(create, "payload", {{"body", 3}})},
        {"starredAt a number", on_own("item.update_star", {{"starredAt", 5}})},
        {"no toSpaceId", on_own("item.update_space", {{"spaceId", "space_general"}})},
        {"no sortKey", on_own("item.reorder", json::object())},
        {"no assetId", on_own("item.detach_asset", json::object())},
        {"no name", event("op", "space.rename", "space_x", json::object())},
        {"sizeBytes a string", create_with({with(attachment("asset_x", "item_bad"), "sizeBytes", "1")})},
        {"assets an object", create_with(json::object())},
        {"itemId not the entityId", create_with({attachment("asset_x", own->id)})},
        {"an item id over 255 bytes with an attachment",
         with(create_with({attachment("asset_x", std::string(300, 'i'))}), "entityId", std::string(300, 'i'))},
        {"'..' in a created path", create_with({with(attachment("asset_x", "item_bad"), "relativePath",
                                                     "assets/items/item_bad/../" + own->id + "/asset_x.png")})},
        {"'..' in an attached path",
         on_own("item.attach_assets", {{"assets",
                                        {with(attachment("asset_x", own->id), "relativePath",
                                              "assets/items/" + own->id + "/../../../escape.png")}}})},
        {"the path of an existing attachment",
         create_with({with(attachment("asset_x", "item_bad"), "relativePath", mine.relative_path)})},
        {"the id of an existing attachment", create_with({attachment(mine.id, "item_bad")})},
        {"'//' in a path",
         create_with({with(attachment("asset_x", "item_bad"), "relativePath", "assets/items//item_bad/asset_x.png")})},
        {"'/./' in a path",
         create_with({with(attachment("asset_x", "item_bad"), "relativePath", "assets/items/./item_bad/asset_x.png")})},
        {"a path into another item's folder", create_with({with(attachment("asset_x", "item_bad"), "relativePath",
                                                                "assets/items/" + own->id + "/asset_x.png")})},
        {"one attachment listed twice",
         create_with({attachment("asset_x", "item_bad"), attachment("asset_x", "item_bad")})},
        {"101 attachments", create_with(many)},
        {"General archived", event("op", "space.archive", "space_general", json::object())},
        {"General renamed to nothing", event("op", "space.rename", "space_general", {{"name", ""}})},
        {"a new system space", event("op", "space.create", "space_sys", {{"name", "Sys"}, {"isSystem", true}})},
        {"an id with NUL", with(create, "entityId", std::string("a\0b", 3))},
        {"an id with a line feed", with(create, "entityId", "a\nb")},
        {"an id with ESC", with(create, "entityId", "a\x1b[2Jb")},
        {"an id with '/'", with(create, "entityId", "a/b")},
        {"an id '..'", with(create, "entityId", "..")},
        {"an id with '\\'", with(create, "entityId", "a\\b")},
        // Not refused, and harmless: a create of an existing item keeps it
        // whole, attachments included; a missing space means General.
        {"a create of an existing item without attachments",
         on_own("item.create", {{"body", "x"}, {"assets", json::array()}}), false},
        {"a space that does not exist",
         event("op", "item.create", "item_far", {{"body", "far"}, {"spaceId", "nowhere"}}), false},
    };
    // Counted from the table, so a new row needs no change to the expected totals.
    std::size_t refused = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        json crafted = rows[i].event;
        // Refusals are looked up by this id later: row 0 becomes "op_bad_0", and the good event
        // right after it creates "item_ok_0".
        if (crafted.contains("clientOpId")) crafted["clientOpId"] = "op_bad_" + std::to_string(i);
        append(crafted.dump());
        // A good event follows each row. If a refusal stopped the pass or took its neighbour
        // along, exactly that item would be missing.
        append(event("op_ok_" + std::to_string(i), "item.create", "item_ok_" + std::to_string(i),
                     {{"body", "ok " + std::to_string(i)}})
                   .dump());
        if (rows[i].refused) ++refused;
    }

    auto status = sync(*a);
    // Refusals do not make the pass fail: the state is still "synced", and only the message tells
    // how many changes were left out.
    EXPECT_EQ(status.state, "synced");
    EXPECT_EQ(status.message,
              "Synced; " + std::to_string(refused) + " change(s) from other devices could not be applied");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(a->text("select body from items where id = 'item_ok_" + std::to_string(i) + "'"),
                  "ok " + std::to_string(i))
            << "the event after it arrives";
        EXPECT_EQ(
            a->text("select count(*) from sync_refused_events where client_op_id = 'op_bad_" + std::to_string(i) + "'"),
            rows[i].refused ? "1" : "0");
    }
    // The total is checked as well as the single ids, so a refused good event or a refusal
    // recorded twice would be noticed.
    EXPECT_EQ(a->text("select count(*) from sync_refused_events"), std::to_string(refused));
    // "is not" also counts rows whose device_id is null, which "<>" would skip, so each refusal
    // has to name the peer.
    EXPECT_EQ(a->text("select count(*) from sync_refused_events where device_id is not '" + std::string(kPeer) + "'"),
              "0");
    // Most creating rows use this id, so an item here would mean that a refused event was applied
    // in part.
    EXPECT_EQ(a->text("select count(*) from items where id like 'item_bad%'"), "0");

    // What a store open's clean-up and an export see.
    a->close();
    a->reopen();
    // Compared only after the reopen, so that damage done while the store opens counts too, such
    // as removing a file or row that an event had made look unused.
    EXPECT_EQ(own_rows(), own_before);
    EXPECT_EQ(read_file(a->file(mine)), mine_bytes);
    // Staging entries would lie next to the database; none may outlast the pass and the reopen.
    for (const auto& entry : fs::directory_iterator(a->db().parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".marlinde-sync-staging")) << entry.path();
    auto inbox = list_items_in_store(a->store(), "inbox", std::nullopt);
    ASSERT_TRUE(inbox) << inbox.error().joined();
    // It named a space that does not exist, so being in the table is not enough: the item must
    // turn up in a list.
    EXPECT_TRUE(std::ranges::any_of(*inbox, [](const ConsumableItem& item) { return item.id == "item_far"; }));
    auto exported = backup::create_backup_archive(a->store(), tmp / "backup.zip");
    ASSERT_TRUE(exported) << exported.error().joined();
    // With the 37 rows of the table as it stands: 37 good items, the device's own and "item_far"
    // make 39. The create of an existing item adds none.
    EXPECT_EQ(exported->summary.item_count, rows.size() + 2);  // its own, every one after a row, "item_far"
    // The store must still take new local work after all the refusals.
    EXPECT_TRUE(capture_item_in_store(a->store(), "still captures", std::nullopt, std::nullopt, "test", {}));
}

// An event this version cannot read stops the pass right before it and is
// not skipped: a newer version of the program applies it and what follows.
TEST_F(RefusedEventsTest, AnEventOfANewerVersionStopsThePassBeforeIt) {
    auto a = device("a");
    sync(*a);
    // Four ways to be newer: an unknown operation on a known entity, a higher payload version, an
    // unknown body format and an unknown entity type. They are well formed, which is why the pass
    // must stop at them and not record them as refused.
    const std::vector<json> newer = {
        event("op_new_0", "item.fold", "item_1", json::object()),
        with(event("op_new_1", "item.create", "item_1", {{"body", "b"}}), "payloadVersion", 7),
        event("op_new_2", "item.create", "item_1", {{"body", "b"}, {"bodyFormat", "outline"}}),
        with(event("op_new_3", "note.create", "note_1", json::object()), "entityType", "note"),
    };
    // Each round appends a readable event, the newer one and another readable one. If they get
    // seqs 10, 11 and 12, stop is 11 and the failed pass must leave the cursor at 10. The update
    // at the end of the round sets it to 12, past both, so the next round does not meet them
    // again.
    for (const json& crafted : newer) {
        SCOPED_TRACE(crafted.dump());
        const std::string cursor = a->text("select value from sync_state where key = 'last_pulled_server_seq'");
        append(event("op_before_" + crafted["clientOpId"].get<std::string>(), "space_type.create",
                     "space_type_" + crafted["clientOpId"].get<std::string>(), {{"name", crafted["clientOpId"]}})
                   .dump());
        // The seq the server gave the newer event; the cursor must end one before it.
        const std::int64_t stop = append(crafted.dump());
        append(event("op_after_" + crafted["clientOpId"].get<std::string>(), "item.create", "item_after",
                     {{"body", "after"}})
                   .dump());
        // The pass fails as a whole, yet the event before the newer one stays applied and the
        // cursor keeps that progress.
        auto failed = pass(*a);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message(), kNewerVersionSyncMessage);
        EXPECT_EQ(a->text("select value from sync_state where key = 'last_pulled_server_seq'"),
                  std::to_string(stop - 1));
        // The whole text, and not one that stops the automatic sync: the
        // first pass of an updated program goes on from here.
        EXPECT_EQ(failed.error().joined(), kNewerVersionSyncMessage);
        EXPECT_EQ(sync::classify_sync_error_text(failed.error().joined()), sync::SyncFailureGroup::Other);
        // The id is the same in every round. It can stay absent because the cursor is moved past
        // this event before the next round starts.
        EXPECT_EQ(a->text("select count(*) from items where id = 'item_after'"), "0");
        // Stopping is not refusing: an entry here would mean the event had been given up and
        // passed over.
        EXPECT_EQ(a->text("select count(*) from sync_refused_events"), "0");
        // Shows that the cursor did move in this round, so the check against stop - 1 was not met
        // by an old value.
        EXPECT_NE(cursor, a->text("select value from sync_state where key = 'last_pulled_server_seq'"));
        // Out of the way, as a newer version would have applied it.
        a->exec("update sync_state set value = '" + std::to_string(stop + 1) +
                "' where key = 'last_pulled_server_seq'");
    }
}

// Two devices archive space types at the same moment, one naming as
// replacement the type the other archives: both apply everything and end
// alike, the spaces of both types in Other.
TEST_F(RefusedEventsTest, TwoDevicesArchivingSpaceTypesAtOnceEndAlike) {
    // Book starts in Essays and Lisbon in Journeys, one space for each archived type, so both
    // replacements have something to move.
    auto a = device("a");
    auto b = device("b");
    auto essays = create_space_type_in_store(a->store(), "Essays");
    auto journeys = create_space_type_in_store(a->store(), "Journeys");
    ASSERT_TRUE(essays && journeys);
    ASSERT_TRUE(create_space_in_store(a->store(), "Book", essays->id));
    ASSERT_TRUE(create_space_in_store(a->store(), "Lisbon", journeys->id));
    // a pushes first and b then pulls, so both devices know the two types and spaces before they
    // diverge.
    sync(*a);
    sync(*b);

    // No sync between the two archives, so neither device knows of the other's. b moves Lisbon to
    // Essays, which a has just archived, and Lisbon must still end in Other on both.
    ASSERT_TRUE(archive_space_type_in_store(a->store(), essays->id, "space_type_other"));
    ASSERT_TRUE(archive_space_type_in_store(b->store(), journeys->id, essays->id));
    // The order matters: a pushes its archive, b pulls that and pushes its own, and a needs a
    // second sync to receive b's.
    sync(*a);
    auto last = sync(*b);
    auto first = sync(*a);
    EXPECT_EQ(first.state, "synced") << first.message;
    EXPECT_EQ(last.state, "synced") << last.message;
    EXPECT_EQ(a->content(), b->content());
    // Equal contents alone could be equally wrong, so the final types are spelled out. System
    // spaces are left out of the query.
    EXPECT_EQ(a->rows("select name, space_type_id from spaces where is_system = 0 order by name"),
              (std::vector<std::vector<std::string>>{{"Book", "space_type_other"}, {"Lisbon", "space_type_other"}}));
    // Naming a replacement that is already archived must be resolved, not recorded as a refusal,
    // on either device.
    EXPECT_EQ(a->text("select count(*) from sync_refused_events"), "0");
    EXPECT_EQ(b->text("select count(*) from sync_refused_events"), "0");
}

// A server that promises ever more and sends one event a page: a pass ends
// after its bound of pages, and the next pass goes on from there.
TEST_F(RefusedEventsTest, APassEndsAgainstAServerThatNeverStopsSending) {
    auto a = device("a");
    sync(*a);
    // The test relies on .times = 0 keeping the fault on for many requests, through both passes
    // below.
    ASSERT_TRUE(backend->add_fault(Fault{.route = "*", .kind = FaultKind::Creep, .times = 0}));
    // Drops the requests of the first sync, so the count below covers one pass only.
    backend->clear_requests();
    auto first = pass(*a);
    ASSERT_TRUE(first) << first.error().joined();
    // Reaching the bound is a success with work left, not an error: the state is "pending" and the
    // message says why.
    EXPECT_EQ(first->state, "pending");
    EXPECT_EQ(first->message, "More changes wait on the server");
    // The request log holds other routes too, so only the pulls are counted, one for each page.
    auto pulls = [&] {
        std::size_t n = 0;
        for (const auto& request : backend->requests())
            if (request.route == "sync-pull") ++n;
        return n;
    };
    EXPECT_EQ(pulls(), static_cast<std::size_t>(sync::kMaxPulledPagesPerPass));
    // Read between the passes, since the second one must start here and not from the beginning.
    const auto cursor = std::stoll(a->text("select value from sync_state where key = 'last_pulled_server_seq'"));
    backend->clear_requests();
    ASSERT_TRUE(pass(*a));
    EXPECT_EQ(pulls(), static_cast<std::size_t>(sync::kMaxPulledPagesPerPass));
    // One event a page means the cursor moves by one per pull. Were the bound 10, a cursor at 25
    // would have to end at 35; less would mean that pages were fetched again.
    EXPECT_EQ(std::stoll(a->text("select value from sync_state where key = 'last_pulled_server_seq'")),
              cursor + sync::kMaxPulledPagesPerPass);
}

}  // namespace
}  // namespace marlinde::sync_e2e
