/*
 * Gives each test a store and a probe on the same database file, so that what the store wrote is
 * checked through a connection that is not its own. SetUp() fills both, and the accessors
 * dereference them unchecked, so they are usable only once it has succeeded. The remaining helpers
 * go through the probe: some read tables back, others put the database into a state that a test
 * needs.
 */
#pragma once
// Test support for the store operations: a fresh file-backed store per test,
// a second connection to look at it, and the journal as rows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/store_facade/open/store_open.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde::testing {

struct JournalRow {
    std::string entity_type;
    std::string entity_id;
    std::string op_type;
    std::string payload;
    std::int64_t payload_version = 0;
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is opened before the probe. A failed open ends SetUp() at the assertion, and
        // GoogleTest then skips the test body, so the empty optionals are not dereferenced there.
        auto opened = open_local_store_at(path());
        ASSERT_TRUE(opened) << opened.error().joined();
        store_.emplace(std::move(*opened));
        probe_.emplace(path());
    }

    std::filesystem::path path() const { return dir_ / "marlinde.sqlite"; }
    LocalStore& store() { return *store_; }
    SqlProbe& probe() { return *probe_; }

    void exec(const std::string& sql) { probe().exec(sql); }
    std::int64_t count(const std::string& table) { return probe().integer("select count(*) from " + table); }

    std::vector<JournalRow> journal() {
        std::vector<JournalRow> rows;
        for (auto& r : probe().rows("select entity_type, entity_id, op_type, payload, payload_version, sync_status, "
                                    "client_op_id = id from op_log order by rowid")) {
            // These two columns are checked here and left out of JournalRow. SQLite yields 1 for a
            // true comparison, so "1" means client_op_id equals id. EXPECT lets the remaining rows
            // still be collected after a mismatch.
            EXPECT_EQ(r[5], "pending");
            EXPECT_EQ(r[6], "1");
            rows.push_back({r[0], r[1], r[2], r[3], std::stoll(r[4])});
        }
        return rows;
    }

    // A space row written directly, for tests that need one in a given state.
    void insert_space(const std::string& id, const std::string& name, const std::string& status = "active",
                      const std::string& space_type_id = "space_type_other") {
        // The arguments are pasted into the SQL text, so they must not contain a single quote.
        // Only the status "archived" gets an archived_at value; other statuses get null.
        exec(fmt::format(
            "insert into spaces (id, name, normalized_name, space_type_id, status, is_system, created_at, "
            "updated_at, archived_at) values ('{0}', '{1}', lower('{1}'), '{3}', '{2}', 0, "
            "'2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00', {4})",
            id, name, status, space_type_id, status == "archived" ? "'2024-01-02T00:00:00+00:00'" : "null"));
    }

    // Makes every insert into the journal fail.
    void break_journal() {
        // The trigger is part of the database schema, not of the probe's connection, so inserts
        // made by the store are refused too.
        exec("create trigger op_log_refuses before insert on op_log begin select raise(abort, 'journal refused'); end");
    }

private:
    // Members are destroyed in reverse order, so the probe and the store go before the directory
    // that holds their file is removed.
    TempDir dir_;
    std::optional<LocalStore> store_;
    std::optional<SqlProbe> probe_;
};

}  // namespace marlinde::testing
