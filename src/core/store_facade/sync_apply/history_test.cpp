/*
 * Records history rows through the real function and reads them back as text. Times are parsed
 * into time points so that they can be compared with clock readings taken before and after the
 * writes. A further test drops the table to check the wrapped error.
 */
#include "core/store_facade/sync_apply/history.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include "core/testing/sync_test_fixture.hpp"
#include "core/timestamps.hpp"

namespace marlinde {
namespace {

// Reads the timestamps this system writes ("+00:00", 0 to 9 fraction digits).
TimePoint parse_time(const std::string& text) {
    int year, month, day, hour, minute, second, consumed = 0;
    // %n stores how many characters were read and does not count as a conversion, hence 6; for
    // "2026-01-01T00:00:00+00:00" it stores 19, the index of the offset.
    EXPECT_EQ(
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &consumed),
        6);
    std::int64_t nanos = 0;
    std::size_t i = static_cast<std::size_t>(consumed);
    if (i < text.size() && text[i] == '.') {
        // The first fraction digit is worth 100,000,000 ns, so ".25" adds 200,000,000 and
        // 50,000,000.
        std::int64_t scale = 100'000'000;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
            nanos += (text[i] - '0') * scale;
    }
    EXPECT_EQ(text.substr(i), "+00:00");
    auto date = std::chrono::sys_days{std::chrono::year{year} / month / day};
    return TimePoint{date.time_since_epoch() + std::chrono::hours{hour} + std::chrono::minutes{minute} +
                     std::chrono::seconds{second} + std::chrono::nanoseconds{nanos}};
}

TimePoint now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(Clock::now()); }

class SyncHistory : public testing::SyncStoreTest {
protected:
    SyncEvent event(std::optional<std::int64_t> server_seq) {
        return {.client_op_id = "op_remote",
                .entity_type = "item",
                .entity_id = "item_1",
                .op_type = "item.update_star",
                .payload_version = 6,
                .payload = json::JsonValueText(nlohmann::json::object()),
                .client_created_at = "2026-01-01T00:00:00+00:00",
                .server_seq = server_seq};
    }
};

TEST_F(SyncHistory, RowHoldsTheReplacedValueAndExpiresAfterNinetyDays) {
    auto before = now();
    {
        // The scope gives the lock back before the rows are read below.
        auto db = lock();
        ASSERT_TRUE(record_sync_history(db, event(41), "starredAt", "2026-01-01T00:00:00+00:00"));
        ASSERT_TRUE(record_sync_history(db, event(std::nullopt), "starredAt", std::nullopt));
    }
    auto after = now();
    // SQLite sorts null below numbers, so descending order puts the row with 41 first and the one
    // without a sequence second.
    auto stored = rows(
        "select id, entity_type, entity_id, field_name, old_value, replaced_by_client_op_id, "
        "server_seq, created_at, expires_at from sync_history order by server_seq desc");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored[0][0].starts_with("hist_"));
    // Five characters of "hist_" and 36 more.
    EXPECT_EQ(stored[0][0].size(), 41u);
    EXPECT_EQ(
        std::vector<std::string>(stored[0].begin() + 1, stored[0].begin() + 7),
        (std::vector<std::string>{"item", "item_1", "starredAt", "2026-01-01T00:00:00+00:00", "op_remote", "41"}));
    EXPECT_EQ(stored[1][4], "NULL");
    EXPECT_EQ(stored[1][6], "NULL");
    for (const auto& row : stored) {
        auto created = parse_time(row[7]);
        auto expires = parse_time(row[8]);
        EXPECT_GE(created, before);
        EXPECT_LE(created, after);
        // expires_at comes from a later clock reading than created_at, so it is checked against a
        // range and not for an exact distance.
        EXPECT_GE(expires, created + kSyncHistoryLifetime);
        EXPECT_LE(expires, after + kSyncHistoryLifetime);
    }
}

TEST_F(SyncHistory, FailureIsWrapped) {
    exec("drop table sync_history");
    auto db = lock();
    auto result = record_sync_history(db, event(1), "body", "old");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "record sync history");
    EXPECT_TRUE(result.error().has_cause());
}

}  // namespace
}  // namespace marlinde
