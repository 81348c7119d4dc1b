#include "core/sqlite/db.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace marlinde::sql
