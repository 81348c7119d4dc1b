/*
 * Runs the journal functions against a real store in a temporary directory. Entries are written
 * either by the function under test or by raw SQL, which can plant statuses and malformed payloads
 * that the writer would not produce. Results are then read back through SQL or through the path
 * readers.
 */
#include "core/journal.hpp"

#include <gtest/gtest.h>

#include "core/store_facade/open/store_open.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde {
namespace {

using testing::SqlProbe;

// Gives each test its own store. The directory is declared before the store because the store's
// path is built from it, and members are destroyed in reverse, so the store goes first.
class JournalTest : public ::testing::Test {
protected:
    JournalTest() : store_(*open_local_store_at(tmp_ / "marlinde.sqlite")) {}
    DbLock lock() { return *store_.lock(); }
    // Takes the store's lock itself, so tests call it before taking their own. The arguments are
    // pasted into the SQL text and must hold no single quote.
    void add_entry(const std::string& op_type, const std::string& payload, const std::string& status = "pending") {
        auto db = lock();
        // Counts across calls, so that each planted row has a different id.
        static int n = 0;
        SqlProbe(*db).exec(
            "insert into op_log (id, entity_type, entity_id, op_type, payload, created_at, "
            "client_op_id, sync_status) values ('op_t" +
            std::to_string(++n) + "', 'item', 'i', '" + op_type + "', '" + payload + "', 't', 'c', '" + status + "')");
    }

    testing::TempDir tmp_;
    LocalStore store_;
};

TEST_F(JournalTest, AppendedEntryHoldsExactlyTheJournalColumns) {
    // "updatedAt" comes first here but last in the expected text, because nlohmann::json keeps
    // object keys sorted by default.
    nlohmann::json payload = {{"updatedAt", "2026-01-01T00:00:00+00:00"},
                              {"body", "line\n\"quoted\" é"},
                              {"nested", {{"z", 1}, {"a", nlohmann::json::array({true, nullptr})}}}};
    {
        // Held only for this block, so that the lock can be taken again for reading.
        auto db = lock();
        ASSERT_TRUE(append_op_log_entry(db, "item", "item_1", "item.update_body", payload, 6));
        ASSERT_TRUE(append_op_log_entry(db, "space", "space_1", "space.rename", nlohmann::json::object(), 6));
    }
    auto db = lock();
    // The comparison of client_op_id with id yields 1 when they are equal, which lets a random id
    // be checked against a fixed text.
    auto rows = SqlProbe(*db).rows(
        "select id, entity_type, entity_id, op_type, payload, client_op_id = id, payload_version, sync_status, "
        "server_seq, synced_at, sync_error, created_at from op_log order by rowid");
    ASSERT_EQ(rows.size(), 2u);
    const auto& row = rows[0];
    // 3 characters of "op_" and 32 hex digits.
    EXPECT_EQ(row[0].size(), 35u);
    EXPECT_TRUE(row[0].starts_with("op_"));
    EXPECT_EQ(row[0].find_first_not_of("0123456789abcdef", 3), std::string::npos);
    // Columns 1 to 10 have fixed values; the id and created_at differ between runs and are checked
    // by form.
    EXPECT_EQ(
        std::vector<std::string>(row.begin() + 1, row.begin() + 11),
        (std::vector<std::string>{
            "item", "item_1", "item.update_body",
            R"({"body":"line\n\"quoted\" é","nested":{"a":[true,null],"z":1},"updatedAt":"2026-01-01T00:00:00+00:00"})",
            "1", "6", "pending", "NULL", "NULL", "NULL"}));
    EXPECT_TRUE(row[11].ends_with("+00:00"));
    EXPECT_NE(rows[0][0], rows[1][0]);
}

TEST_F(JournalTest, FailedInsertNamesTheOperation) {
    auto db = lock();
    // Without the table the insert cannot succeed, which exercises the error path.
    SqlProbe(*db).exec("drop table op_log");
    auto result = append_op_log_entry(db, "item", "i", "item.star", nlohmann::json::object(), 6);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "insert op item.star");
    EXPECT_TRUE(result.error().has_cause());
}

TEST_F(JournalTest, PendingAssetPathsComeOnlyFromPendingCreateAndAttachEntries) {
    // The same path twice, which the set keeps once.
    add_entry("item.create",
              R"({"assets":[{"relativePath":"assets/items/a/1.png"},{"relativePath":"assets/items/a/1.png"}]})");
    add_entry("item.attach_assets",
              R"({"assets":[{"id":"no-path"},{"relativePath":"assets/items/b/2.png"},{"relativePath":7},"x"]})");
    // Right type but already synced, so its path must not appear; the next entry is pending but of
    // another type.
    add_entry("item.create", R"({"assets":[{"relativePath":"assets/items/c/synced.png"}]})", "synced");
    add_entry("item.detach_asset", R"({"assets":[{"relativePath":"assets/items/d/other.png"}]})");
    // This payload and the next parse but lack an object with an "assets" array, so they add
    // nothing and cause no error.
    add_entry("item.create", R"([1,2])");
    add_entry("item.create", R"({"assets":{"relativePath":"x"}})");
    auto db = lock();
    auto paths = load_pending_sync_asset_paths(db);
    ASSERT_TRUE(paths) << paths.error().joined();
    EXPECT_EQ(*paths, (PathSet{"assets/items/a/1.png", "assets/items/b/2.png"}));
    EXPECT_TRUE(*is_pending_sync_asset_path(db, "assets/items/b/2.png"));
    // Another case or another separator is a different path.
    EXPECT_FALSE(*is_pending_sync_asset_path(db, "assets/items/B/2.png"));
    EXPECT_FALSE(*is_pending_sync_asset_path(db, "assets\\items\\b\\2.png"));
}

TEST_F(JournalTest, UndecodablePendingPayloadFailsTheReaders) {
    // An unclosed brace is not JSON, so one such pending row makes both readers fail with the same
    // message.
    add_entry("item.attach_assets", "{");
    auto db = lock();
    auto paths = load_pending_sync_asset_paths(db);
    ASSERT_FALSE(paths);
    EXPECT_EQ(paths.error().message(), "decode pending sync asset payload");
    EXPECT_TRUE(paths.error().has_cause());
    auto pending = is_pending_sync_asset_path(db, "x");
    ASSERT_FALSE(pending);
    EXPECT_EQ(pending.error().message(), "decode pending sync asset payload");
}

}  // namespace
}  // namespace marlinde
