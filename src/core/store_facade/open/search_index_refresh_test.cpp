/*
 * Runs the index refresh against an in-memory database that has just an items table and a
 * sync_state table, then queries the index itself to see whether it was filled. Real failures are
 * provoked with an SQLite authorizer that denies one kind of action. The connection sits behind a
 * lock that the fixture's helpers take themselves, so a test ends the scope of its own lock before
 * it calls one.
 */
#include "core/store_facade/open/search_index_refresh.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "core/search_index.hpp"
#include "core/testing/log_capture.hpp"
#include "core/testing/sql_probe.hpp"

namespace marlinde {
namespace {

using testing::LogCapture;
using testing::SqlProbe;

// Refuses one kind of action, so each failure path of the index is real.
struct Denial {
    // An SQLite authorizer action code, such as SQLITE_INSERT.
    int action;
    const char* table;  // null: any
};

// SQLite calls this while it prepares a statement. For SQLITE_INSERT, arg1 is the table's name, so
// a denial can be limited to one table; SQLITE_DENY makes the preparation fail with an error.
int deny(void* user, int action, const char* arg1, const char*, const char*, const char*) {
    auto* denial = static_cast<Denial*>(user);
    if (action != denial->action) return SQLITE_OK;
    if (denial->table && (!arg1 || std::string(arg1) != denial->table)) return SQLITE_OK;
    return SQLITE_DENY;
}

class SearchIndexTest : public ::testing::Test {
protected:
    SearchIndexTest() : guarded_(*sql::Db::open(":memory:")) {
        auto db = *guarded_.lock("poisoned");
        SqlProbe probe(*db);
        probe.exec(
            "create table items (id text primary key, body text not null);"
            "create table sync_state (key text primary key, value text not null);"
            "insert into items values ('a', 'first alpha body'), ('b', 'second beta body');");
    }
    DbLock lock() { return *guarded_.lock("poisoned"); }
    std::vector<std::string> index_objects() {
        auto db = lock();
        std::vector<std::string> names;
        // Looks for the index table and its three triggers by name, so a partly removed index
        // shows up as a list that is not empty.
        for (auto& row : SqlProbe(*db).rows("select name from sqlite_master where name in "
                                            "('items_fts', 'items_fts_ai', 'items_fts_ad', 'items_fts_au')"))
            names.push_back(row[0]);
        return names;
    }
    // Terms need at least three characters, because a trigram index finds nothing for shorter
    // ones.
    std::int64_t matches(const std::string& term) {
        auto db = lock();
        return SqlProbe(*db).integer("select count(*) from items_fts where items_fts match '" + term + "'");
    }
    void set_state(const std::string& value) {
        auto db = lock();
        SqlProbe(*db).exec("insert or replace into sync_state values ('items_fts_trigram_v1', '" + value + "')");
    }
    std::string state() {
        auto db = lock();
        return SqlProbe(*db).text("select value from sync_state where key = 'items_fts_trigram_v1'");
    }

    Guarded<sql::Db> guarded_;
};

TEST_F(SearchIndexTest, FirstRunIndexesExistingBodiesAndTriggersFollowChanges) {
    {
        auto db = lock();
        ASSERT_TRUE(ensure_search_index(db));
    }
    EXPECT_EQ(state(), "ready");
    EXPECT_EQ(matches("alpha"), 1);
    {
        auto db = lock();
        SqlProbe probe(*db);
        // One update, one delete and one insert, so that each of the three triggers has to do its
        // part.
        probe.exec("update items set body = 'renamed gamma' where id = 'a'");
        probe.exec("delete from items where id = 'b'");
        probe.exec("insert into items values ('c', 'third delta')");
    }
    EXPECT_EQ(matches("alpha"), 0);
    EXPECT_EQ(matches("gamma"), 1);
    EXPECT_EQ(matches("beta"), 0);
    EXPECT_EQ(matches("delta"), 1);
}

TEST_F(SearchIndexTest, StateOtherThanExactlyReadyRebuilds) {
    // The state is compared exactly: another case or a trailing space is not "ready".
    for (std::string value : {"Ready", "ready ", "pending"}) {
        {
            auto db = lock();
            // Without the table the next call fills a new index, which gives each value the same
            // start. On the first round there is no table yet.
            SqlProbe(*db).exec("drop table if exists items_fts");
        }
        {
            auto db = lock();
            ASSERT_TRUE(ensure_search_index(db));
        }
        set_state(value);
        {
            auto db = lock();
            // Empties the index but keeps its table. The index then counts as existing, so only
            // the state value can lead to the rebuild that makes "alpha" match again.
            SqlProbe(*db).exec("delete from items_fts; insert into items_fts(items_fts) values('delete-all')");
        }
        {
            auto db = lock();
            ASSERT_TRUE(ensure_search_index(db));
        }
        EXPECT_EQ(state(), "ready") << value;
        EXPECT_EQ(matches("alpha"), 1) << value;
    }
}

TEST_F(SearchIndexTest, IndexCreatedAfreshIsFilledEvenWhenStateSaysReady) {
    set_state("ready");
    {
        auto db = lock();
        ASSERT_TRUE(ensure_search_index(db));
    }
    EXPECT_EQ(matches("beta"), 1);
}

TEST_F(SearchIndexTest, EachFailureFallsBackWithOneWarningAndNoIndexLeft) {
    struct Case {
        Denial denial;
        std::string warning_prefix;
    };
    // In the order of the refresh's steps: creating the table, creating the triggers, filling the
    // index.
    const std::vector<Case> cases{
        {{SQLITE_CREATE_VTABLE, nullptr}, "SQLite FTS5 trigram search index unavailable; LIKE fallback will be used: "},
        {{SQLITE_CREATE_TRIGGER, nullptr}, "SQLite search index triggers unavailable; LIKE fallback will be used: "},
        {{SQLITE_INSERT, "items_fts"}, "SQLite search index rebuild failed; LIKE fallback will be used: "},
    };
    // Taken by copy because the authorizer needs a pointer to a Denial that is not const.
    for (auto c : cases) {
        LogCapture logs;
        {
            auto db = lock();
            sqlite3_set_authorizer(db->raw(), deny, &c.denial);
            ASSERT_TRUE(ensure_search_index(db));
            // Cleared before the checks below, which run their own statements, and before the copy
            // it points to goes away.
            sqlite3_set_authorizer(db->raw(), nullptr, nullptr);
        }
        auto warnings = logs.at(LogLevel::Warn);
        ASSERT_EQ(warnings.size(), 1u) << c.warning_prefix;
        EXPECT_EQ(warnings[0].target, "marlinde_desktop::search");
        EXPECT_TRUE(warnings[0].message.starts_with(c.warning_prefix)) << warnings[0].message;
        EXPECT_TRUE(index_objects().empty()) << c.warning_prefix;
        auto db = lock();
        EXPECT_FALSE(*search_index_exists(db));
    }
}

TEST_F(SearchIndexTest, UnreadableStateFailsTheCall) {
    {
        auto db = lock();
        SqlProbe(*db).exec("drop table sync_state");
    }
    auto db = lock();
    auto result = ensure_search_index(db);
    ASSERT_FALSE(result);
    // The outer message names the step; SQLite's own error about the missing table is kept beneath
    // it as the cause.
    EXPECT_EQ(result.error().message(), "read search index state");
    EXPECT_TRUE(result.error().has_cause());
}

}  // namespace
}  // namespace marlinde
