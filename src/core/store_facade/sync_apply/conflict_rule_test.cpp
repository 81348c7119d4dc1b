/*
 * Checks the conflict rule against op_log rows written by hand. A table of cases pairs local
 * entries with one pulled event and a blocking list, and a single loop clears the journal, inserts
 * the entries and compares the answer. A second test removes the table to see how a database error
 * comes back.
 */
#include "core/store_facade/sync_apply/conflict_rule.hpp"

#include <gtest/gtest.h>

#include "core/testing/sync_test_fixture.hpp"

namespace marlinde {
namespace {

using testing::OpRow;

constexpr std::string_view kBody[] = {"item.update_body"};
constexpr std::string_view kDeleteRestore[] = {"item.delete", "item.restore"};

// The rule reads the entity type, the entity id and the sequence, so the other fields are filler;
// `{}` as sequence makes an event without one.
SyncEvent pulled(std::string op_type, std::optional<std::int64_t> server_seq, std::string entity_type = "item") {
    return {.client_op_id = "op_remote",
            .entity_type = std::move(entity_type),
            .entity_id = "item_1",
            .op_type = std::move(op_type),
            .payload_version = 6,
            .payload = json::JsonValueText(nlohmann::json::object()),
            .client_created_at = "2026-01-01T00:00:00+00:00",
            .server_seq = server_seq};
}

class ConflictRule : public testing::SyncStoreTest {};

TEST_F(ConflictRule, Cases) {
    // Entries that leave out fields rely on the defaults of OpRow: the cases hold only if those
    // mean a pending entry of item "item_1".
    struct Case {
        const char* name;
        std::vector<OpRow> local;
        SyncEvent event;
        std::span<const std::string_view> blocking;
        bool skip;
    };
    // The comparison is strict: against an event at 5, a synced entry at 6 blocks, while one at 5
    // or 4 does not.
    const std::vector<Case> cases = {
        {"no local entry", {}, pulled("item.update_body", 5), kBody, false},
        {"pending same type", {{.op_type = "item.update_body"}}, pulled("item.update_body", 5), kBody, true},
        {"pending but event has no sequence",
         {{.op_type = "item.update_body"}},
         pulled("item.update_body", {}),
         kBody,
         false},
        {"synced later",
         {{.op_type = "item.update_body", .sync_status = "synced", .server_seq = 6}},
         pulled("item.update_body", 5),
         kBody,
         true},
        {"synced equal",
         {{.op_type = "item.update_body", .sync_status = "synced", .server_seq = 5}},
         pulled("item.update_body", 5),
         kBody,
         false},
        {"synced earlier",
         {{.op_type = "item.update_body", .sync_status = "synced", .server_seq = 4}},
         pulled("item.update_body", 5),
         kBody,
         false},
        {"synced without sequence",
         {{.op_type = "item.update_body", .sync_status = "synced"}},
         pulled("item.update_body", 5),
         kBody,
         false},
        {"other status",
         {{.op_type = "item.update_body", .sync_status = "failed", .server_seq = 9}},
         pulled("item.update_body", 5),
         kBody,
         false},
        {"pending star does not block body",
         {{.op_type = "item.update_star"}},
         pulled("item.update_body", 5),
         kBody,
         false},
        {"pending restore blocks delete",
         {{.op_type = "item.restore"}},
         pulled("item.delete", 5),
         kDeleteRestore,
         true},
        {"pending delete blocks restore",
         {{.op_type = "item.delete"}},
         pulled("item.restore", 5),
         kDeleteRestore,
         true},
        {"space entry with the same id",
         {{.entity_type = "space", .op_type = "item.update_body"}},
         pulled("item.update_body", 5),
         kBody,
         false},
        {"other entity",
         {{.entity_id = "item_2", .op_type = "item.update_body"}},
         pulled("item.update_body", 5),
         kBody,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("delete from op_log");
        int n = 0;
        // Taken by value because the cases are const and each entry still needs its own id,
        // "op_local_1", "op_local_2" and so on.
        for (auto op : c.local) {
            op.id = "op_local_" + std::to_string(++n);
            add_op(op);
        }
        auto db = lock();
        auto skip = has_newer_or_pending_local_op(db, c.event, c.blocking);
        // A failed assertion here ends the whole test, which keeps the next line from reading a
        // missing value; a wrong answer lets the remaining cases run.
        ASSERT_TRUE(skip) << skip.error().joined();
        EXPECT_EQ(*skip, c.skip);
    }
}

// The event needs a sequence, here 1: without one the rule answers before it touches the database
// and no error would appear.
TEST_F(ConflictRule, DatabaseErrorIsWrapped) {
    exec("drop table op_log");
    auto db = lock();
    auto result = has_newer_or_pending_local_op(db, pulled("item.update_body", 1), kBody);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "check newer or pending local op");
    EXPECT_TRUE(result.error().has_cause());
}

}  // namespace
}  // namespace marlinde
