#include "core/sqlite/db.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/testing/temp_dir.hpp"

namespace marlinde::sql {
namespace {

Db open_memory() {
    auto db = Db::open(":memory:");
    EXPECT_TRUE(db) << db.error().joined();
    return std::move(*db);
}

TEST(RowByName, FindsTheFirstColumnOfANameInAnyLetterCase) {
    Db db = open_memory();
    auto stmt = db.prepare("select 1 as a, 2 as B, 3 as a, 4 as c union all select 5, 6, 7, 8");
    ASSERT_TRUE(stmt);
    for (std::int64_t first : {1, 5}) {
        ASSERT_TRUE(*stmt->step());
        auto row = stmt->row();
        // Out of order, repeated and in select order: always the first match.
        EXPECT_EQ(*row.integer("c"), first + 3);
        EXPECT_EQ(*row.integer("a"), first);
        EXPECT_EQ(*row.integer("b"), first + 1);
        EXPECT_EQ(*row.integer("A"), first);
        EXPECT_EQ(*row.integer("a"), first);
        EXPECT_EQ(*row.index_of("C"), 3);
        auto missing = row.index_of("d");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message(), "Invalid column name: d");
    }
    EXPECT_FALSE(*stmt->step());
}

TEST(RowByName, SeesTheColumnsOfAStatementPreparedAgain) {
    Db db = open_memory();
    ASSERT_TRUE(db.exec("create table t (x integer); insert into t values (1)"));
    auto stmt = db.prepare("select * from t");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(*stmt->row().integer("x"), 1);
    EXPECT_FALSE(*stmt->step());

    // The schema change makes the next run prepare the statement again, now
    // with a column in front.
    ASSERT_TRUE(db.exec("drop table t; create table t (y integer, x integer); insert into t values (7, 2)"));
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(*stmt->row().integer("x"), 2);
    EXPECT_EQ(*stmt->row().integer("y"), 7);
    stmt->reset();
    ASSERT_TRUE(db.exec("drop table t; create table t (x integer, z integer); insert into t values (3, 4)"));
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(*stmt->row().integer("z"), 4);
}

std::int64_t first_integer(Stmt& stmt) {
    auto more = stmt.step();
    EXPECT_TRUE(more && *more) << (more ? "no row" : more.error().joined());
    return *stmt.row().integer_at(0);
}

// A statement from the cache comes back as a fresh preparation would be:
// from its first row, its values unbound; two uses of one text at once each
// get their own; past the cache's capacity texts are prepared again.
TEST(CachedStatements, ComeBackAsIfPreparedAgain) {
    Db db = open_memory();
    ASSERT_TRUE(db.exec("create table t (x integer); insert into t values (1), (2), (3)"));
    const std::string_view ordered = "select x from t order by x";
    {
        auto stmt = db.prepare_cached(ordered);
        ASSERT_TRUE(stmt);
        EXPECT_EQ(first_integer(*stmt), 1);
        EXPECT_EQ(first_integer(*stmt), 2);
        auto second = db.prepare_cached(ordered);  // while the first is in use
        ASSERT_TRUE(second);
        EXPECT_EQ(first_integer(*second), 1);
        EXPECT_EQ(first_integer(*stmt), 3);
    }
    for (int round = 0; round < 2; ++round) {
        auto stmt = db.prepare_cached(ordered);
        ASSERT_TRUE(stmt);
        EXPECT_EQ(first_integer(*stmt), 1);
        auto bound = db.prepare_cached("select ?1 is null");
        ASSERT_TRUE(bound);
        if (round == 0) {
            ASSERT_TRUE(bound->bind(1, std::int64_t{5}));
        }
        EXPECT_EQ(first_integer(*bound), round) << "a value bound in an earlier use is gone";
    }
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 60; ++k) {
            auto stmt = db.prepare_cached(fmt::format("select {} + count(*) from t", k));
            ASSERT_TRUE(stmt);
            EXPECT_EQ(first_integer(*stmt), k + 3);
        }
}

// Given back, a statement holds no read transaction: a use after another
// connection's commit sees it. A statement whose table this connection
// dropped fails as its preparation, and the cache goes with its connection
// when that moves.
TEST(CachedStatements, HoldNoSnapshotAndFollowTheSchema) {
    testing::TempDir dir;
    const std::string path = (dir / "db.sqlite").string();
    auto opened = Db::open(path);
    ASSERT_TRUE(opened);
    Db db = std::move(*opened);
    ASSERT_TRUE(db.exec("pragma journal_mode = wal; create table t (x integer); insert into t values (1), (2)"));
    auto other = Db::open(path);
    ASSERT_TRUE(other);
    {
        auto stmt = db.prepare_cached("select x from t order by x");
        ASSERT_TRUE(stmt);
        EXPECT_EQ(first_integer(*stmt), 1);  // stopped with a row left
    }
    ASSERT_TRUE(other->exec("update t set x = x + 10"));
    Db moved = std::move(db);
    {
        auto stmt = moved.prepare_cached("select x from t order by x");
        ASSERT_TRUE(stmt);
        EXPECT_EQ(first_integer(*stmt), 11);
    }
    // Dropped while a statement on it is in use, too.
    auto in_use = moved.prepare_cached("select x from t order by x");
    ASSERT_TRUE(in_use);
    ASSERT_TRUE(moved.exec("drop table t"));
    auto gone = moved.prepare_cached("select x from t order by x");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "no such table: t");
    in_use = moved.prepare_cached("select 1");
    ASSERT_TRUE(in_use);
    ASSERT_TRUE(moved.exec("create table t (x integer)"));
    auto back = moved.prepare_cached("select x from t order by x");
    ASSERT_TRUE(back);
    EXPECT_FALSE(*back->step());
}

}  // namespace
}  // namespace marlinde::sql
