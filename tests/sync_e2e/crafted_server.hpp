#pragma once
// The fixture of the suites that meet a faulty server, or a device that
// writes through one what no client of ours would: two devices that joined
// the vault long ago, whole `marlinde sync run-once` processes, and raw
// events and snapshots in this program's form, with one member or another
// changed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/store_facade/items/capture.hpp"
#include "sync_device.hpp"

namespace marlinde::sync_e2e {

using nlohmann::json;

inline std::string event_text(const std::string& op_id, const std::string& item_id, const std::string& payload) {
    return R"({"clientOpId":")" + op_id + R"(","entityType":"item","entityId":")" + item_id +
           R"(","opType":"item.create","payloadVersion":6,"payload":)" + payload +
           R"(,"clientCreatedAt":"2026-12-01T00:00:00+00:00")";
}

// An item of a snapshot in this program's form, with `body` as its text.
inline json snapshot_item(const std::string& id, const std::string& body) {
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

inline std::string snapshot_text(const std::string& items) {
    return R"({"payloadVersion":6,"createdAt":"2026-12-01T00:00:00+00:00","spaceTypes":[],"spaces":[],"items":)" +
           items + "}";
}

// A text attachment of `item_id` in the form this program writes, but for its name.
inline json text_attachment(const std::string& id, const std::string& item_id, const std::string& extension) {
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

}  // namespace marlinde::sync_e2e
