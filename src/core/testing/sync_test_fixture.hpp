#pragma once
// Test support for the sync modules: a fresh file-backed store, direct SQL on
// its connection, and journal rows written with exactly the columns a case needs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store_facade/open/store_open.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde::testing {

struct OpRow {
    std::string id{};
    std::string entity_type = "item";
    std::string entity_id = "item_1";
    std::string op_type = "item.update_body";
    std::string payload = "{}";
    std::string created_at = "2026-01-01T00:00:00+00:00";
    std::string sync_status = "pending";
    std::optional<std::int64_t> server_seq{};
    std::int64_t payload_version = 6;
};

// The outermost message of a failure; a success reads "<succeeded>".
template <class T>
std::string failure(const Result<T>& result) {
    return result ? std::string("<succeeded>") : result.error().message();
}

// A fresh store in its own temporary directory.
class SyncTestStore {
public:
    SyncTestStore() : store_(open()) {}

    DbLock lock() { return *store_.lock(); }
    void exec(const std::string& sql) {
        auto db = lock();
        SqlProbe(*db).exec(sql);
    }
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        auto db = lock();
        return SqlProbe(*db).rows(sql);
    }
    std::string text(const std::string& sql) {
        auto db = lock();
        return SqlProbe(*db).text(sql);
    }
    std::int64_t count(const std::string& table) { return std::stoll(text("select count(*) from " + table)); }

    // Inserts one journal row; client_op_id equals the id.
    void add_op(const OpRow& op) {
        auto db = lock();
        auto stmt = db->prepare(
            "insert into op_log (id, entity_type, entity_id, op_type, payload, created_at, client_op_id, "
            "payload_version, sync_status, server_seq) values (?1, ?2, ?3, ?4, ?5, ?6, ?1, ?7, ?8, ?9)");
        ASSERT_TRUE(stmt) << stmt.error().joined();
        ASSERT_TRUE(stmt->bind_values(std::string_view(op.id), std::string_view(op.entity_type),
                                      std::string_view(op.entity_id), std::string_view(op.op_type),
                                      std::string_view(op.payload), std::string_view(op.created_at), op.payload_version,
                                      std::string_view(op.sync_status)));
        ASSERT_TRUE(op.server_seq ? stmt->bind(9, *op.server_seq) : stmt->bind(9, sql::Null{}));
        auto ran = stmt->run();
        ASSERT_TRUE(ran) << ran.error().joined();
    }

    // Every row of the tables the sync side reads or writes, for "nothing
    // changed" checks.
    std::vector<std::vector<std::string>> dump() {
        std::vector<std::vector<std::string>> all;
        for (auto table : {"items", "item_assets", "spaces", "space_types", "sync_history", "sync_state", "op_log"}) {
            all.push_back({table});
            for (auto& row : rows(std::string("select * from ") + table + " order by rowid")) all.push_back(row);
        }
        return all;
    }

    TempDir tmp_;
    LocalStore store_;

private:
    LocalStore open() {
        auto store = open_local_store_at(tmp_ / "marlinde.sqlite");
        if (!store) throw std::runtime_error(store.error().joined());
        return std::move(*store);
    }
};

class SyncStoreTest : public ::testing::Test, public SyncTestStore {};

}  // namespace marlinde::testing
