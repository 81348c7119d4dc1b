// A pulled change whose file does not come right waits on the device for it,
// with every later change to its item, while everything else syncs on; once
// the file comes, the changes land in order. Met by whole `marlinde sync
// run-once` processes against a file store that answers wrongly for a while.
#include <gtest/gtest.h>

#include "core/store_facade/items/attach.hpp"
#include "core/store_facade/items/mutation.hpp"
#include "crafted_server.hpp"

namespace marlinde::sync_e2e {
namespace {

using sync_backend::Fault;
using sync_backend::FaultKind;

class WaitingFilesTest : public CraftedServerTest {
protected:
    // The pass's status line, the pass required to succeed.
    json status_of(SyncDevice& device) {
        auto run = cli_pass(device);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.status == 0 ? json::parse(run.out) : json::object();
    }
    static std::string waiting_message(int changes) {
        return "Synced; " + std::to_string(changes) + " change(s) from other devices wait for their files";
    }
    std::size_t file_requests() {
        std::size_t n = 0;
        for (const auto& request : backend->requests())
            if (request.route == "sync-asset-get") ++n;
        return n;
    }
};

// Four passes meet a file store that answers wrongly, the fifth gets the
// file: meanwhile A's unrelated capture reaches B and A's edit of the item
// waits behind it; then the item (or its new attachment), its file and the
// edit land, and A's later edit follows.
TEST_F(WaitingFilesTest, AChangeWaitsForItsFileWhileTheRestSyncsAndLandsWhenItComes) {
    join_two();
    const Fault null_bytes{.route = "sync-asset-get", .status = 200, .body = R"({"bytesBase64":null})", .times = 4};
    struct Case {
        const char* label;
        Fault fault;
        bool attach;  // the file is added to an item both hold, not captured with a new one
    };
    const Case cases[] = {
        {"no bytes", null_bytes, false},
        {"wrong bytes", {.route = "sync-asset-get", .kind = FaultKind::WrongBytes, .times = 4}, false},
        {"an error status", {.route = "sync-asset-get", .status = 503, .body = "busy", .times = 4}, false},
        {"non-canonical Base64", {.route = "sync-asset-get", .kind = FaultKind::NonCanonicalBase64, .times = 4}, false},
        {"no bytes for an added attachment", null_bytes, true},
        {"wrong bytes for an added attachment",
         {.route = "sync-asset-get", .kind = FaultKind::WrongBytes, .times = 4},
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string tag = std::to_string(++n);
        std::string item_id;
        ItemAsset file;
        if (c.attach) {
            auto shared = capture_item_in_store(a->store(), "shared " + tag, std::nullopt, std::nullopt, "test", {});
            ASSERT_TRUE(shared) << shared.error().joined();
            item_id = shared->id;
            expect_synced(*a);
            expect_synced(*b);
            auto attached = attach_assets_in_store(a->store(), item_id, {file_draft("added.bin", 'x')});
            ASSERT_TRUE(attached) << attached.error().joined();
            file = attached->assets.back();
        } else {
            auto captured = capture_item_in_store(a->store(), "with a file " + tag, std::nullopt, std::nullopt, "test",
                                                  {file_draft("f.bin", 'f')});
            ASSERT_TRUE(captured) << captured.error().joined();
            item_id = captured->id;
            file = captured->assets[0];
        }
        const std::string body = a->text("select body from items where id = '" + item_id + "'");
        auto on_b = [&](const std::string& what) {
            return b->text("select " + what + " from items where id = '" + item_id + "'");
        };
        auto file_on_b = [&] { return b->text("select count(*) from item_assets where id = '" + file.id + "'"); };
        expect_synced(*a);
        ASSERT_TRUE(backend->add_fault(c.fault));

        auto first = status_of(*b);
        EXPECT_EQ(first.value("state", ""), "synced");
        EXPECT_EQ(first.value("message", ""), waiting_message(1));
        EXPECT_EQ(file_on_b(), "0");
        EXPECT_EQ(on_b("count(*)"), c.attach ? "1" : "0");
        EXPECT_EQ(cursor(*b), std::to_string(backend->vault(user_id)->latest_server_seq)) << "the cursor moved on";
        // The second pass brings A's unrelated capture.
        expect_a_later_capture_arrives(*a, *b);
        // A's edit of the item waits behind the change that waits for its file.
        ASSERT_TRUE(update_item_body_in_store(a->store(), item_id, "edited while waiting " + tag));
        expect_synced(*a);
        EXPECT_EQ(status_of(*b).value("message", ""), waiting_message(2));
        EXPECT_EQ(on_b("count(*)"), c.attach ? "1" : "0");
        if (c.attach) {
            EXPECT_EQ(on_b("body"), body);
        }
        EXPECT_EQ(status_of(*b).value("message", ""), waiting_message(2)) << "the fourth answer is wrong too";

        auto landed = status_of(*b);
        EXPECT_EQ(landed.value("message", ""), "Synced");
        EXPECT_EQ(on_b("body"), "edited while waiting " + tag);
        EXPECT_EQ(file_on_b(), "1");
        EXPECT_TRUE(fs::exists(b->file(file)));
        EXPECT_EQ(b->text("select count(*) from sync_refused_events"), "0");

        ASSERT_TRUE(update_item_body_in_store(a->store(), item_id, "edited later " + tag));
        expect_synced(*a);
        expect_synced(*b);
        EXPECT_EQ(on_b("body"), "edited later " + tag);
        EXPECT_EQ(b->content(), a->content());
        expect_b_own_untouched();
    }
}

// A joining device's snapshot item whose file does not come waits for it;
// every other record of the snapshot lands in the first pass.
TEST_F(WaitingFilesTest, AJoiningDevicesSnapshotItemWaitsForItsFile) {
    a = device("a");
    auto with_file = capture_item_in_store(a->store(), "snapshot item", std::nullopt, std::nullopt, "test",
                                           {file_draft("s.bin", 's')});
    auto plain = capture_item_in_store(a->store(), "plain item", std::nullopt, std::nullopt, "test", {});
    ASSERT_TRUE(with_file && plain);
    expect_synced(*a);  // the vault's first device: its pass leaves the snapshot
    ASSERT_TRUE(backend->vault(user_id)->snapshot);

    auto joining = device("joining");
    ASSERT_TRUE(
        backend->add_fault({.route = "sync-asset-get", .status = 200, .body = R"({"bytesBase64":null})", .times = 4}));
    auto first = status_of(*joining);
    EXPECT_EQ(first.value("state", ""), "synced");
    // The snapshot's item and its create, which the pull brought after it.
    EXPECT_EQ(first.value("message", ""), waiting_message(2));
    EXPECT_EQ(joining->text("select body from items where id = '" + plain->id + "'"), "plain item");
    EXPECT_EQ(joining->text("select count(*) from items where id = '" + with_file->id + "'"), "0");

    expect_a_later_capture_arrives(*a, *joining);
    ASSERT_TRUE(update_item_body_in_store(a->store(), with_file->id, "edited while waiting"));
    expect_synced(*a);
    EXPECT_EQ(status_of(*joining).value("message", ""), waiting_message(3));
    EXPECT_EQ(status_of(*joining).value("message", ""), waiting_message(3));

    EXPECT_EQ(status_of(*joining).value("message", ""), "Synced");
    EXPECT_EQ(joining->text("select body from items where id = '" + with_file->id + "'"), "edited while waiting");
    EXPECT_TRUE(fs::exists(joining->file(with_file->assets[0])));
    EXPECT_EQ(joining->content(), a->content());
    EXPECT_EQ(joining->text("select count(*) from sync_refused_events"), "0");
}

// A peer names files it never uploaded, one a page: the first pass still
// brings everything else, and each later pass asks for each file once.
TEST_F(WaitingFilesTest, FilesNeverUploadedHoldNothingElseBack) {
    join_two();
    ASSERT_TRUE(backend->set_page_size(1));
    for (int i = 0; i < 5; ++i) {
        const std::string item_id = "item_lost_" + std::to_string(i);
        json payload = {{"body", "lost"},
                        {"assets", {text_attachment("asset_lost_" + std::to_string(i), item_id, "txt")}}};
        append(event_text("op_lost_" + std::to_string(i), item_id, payload.dump()) + "}");
    }
    auto later = capture_item_in_store(a->store(), "later", std::nullopt, std::nullopt, "test", {});
    ASSERT_TRUE(later) << later.error().joined();
    expect_synced(*a);

    auto first = status_of(*b);
    EXPECT_EQ(first.value("message", ""), waiting_message(5));
    EXPECT_EQ(b->text("select body from items where id = '" + later->id + "'"), "later");
    EXPECT_EQ(cursor(*b), std::to_string(backend->vault(user_id)->latest_server_seq));

    backend->clear_requests();
    EXPECT_EQ(status_of(*b).value("message", ""), waiting_message(5));
    EXPECT_EQ(file_requests(), 5u);
    EXPECT_EQ(b->text("select count(*) from items where id like 'item_lost_%'"), "0");
    EXPECT_EQ(b->text("select count(*) from sync_refused_events"), "0");
    expect_a_later_capture_arrives(*a, *b);
}

}  // namespace
}  // namespace marlinde::sync_e2e
