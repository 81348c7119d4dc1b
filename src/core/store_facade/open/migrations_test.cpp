/*
 * Tests the migration list and its validation messages, the checksum rule, and the rollback
 * snapshot on a real database file. Fixed values for the baseline's size and checksum pin its
 * contract text, because ledgers already written depend on it. The ledger functions are not
 * exercised here.
 */
#include "core/store_facade/open/migrations.hpp"

#include <gtest/gtest.h>

#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde {
namespace {

// Fills the apply field; validation and checksums do not call it.
Result<void> no_op(DbLock&) { return ok(); }

TEST(MigrationListTest, BuildListIsValidAndItsContractIsExact) {
    ASSERT_TRUE(validate_local_migrations(local_migrations()));
    const auto& baseline = local_migrations().front();
    EXPECT_EQ(baseline.version, 1);
    EXPECT_EQ(baseline.name, "baseline_self_healing_schema");
    EXPECT_EQ(baseline.contract_text.size(), 358u);
    EXPECT_TRUE(baseline.contract_text.starts_with("\nbaseline_self_healing_schema:v1\n"));
    // A new migration changes this number and also the "v0-to-v3" names expected in the snapshot
    // test.
    EXPECT_EQ(current_schema_version(), 3);
    auto checksum = local_migration_checksum(baseline);
    EXPECT_EQ(checksum.size(), 64u);
    EXPECT_EQ(checksum.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(MigrationListTest, ValidationMessages) {
    struct Case {
        std::vector<LocalMigration> list;
        std::string message;
    };
    // Each list breaks one rule. Equal versions fail just as falling ones do, and the last list
    // has rising versions, so only the name check can refuse it.
    const std::vector<Case> cases{
        {{}, "local schema migration list must not be empty"},
        {{{3, "  ", "x", no_op}}, "local schema migration 3 has empty name"},
        {{{1, "a", " \n", no_op}}, "local schema migration a has empty checksum source"},
        {{{1, "a", "x", no_op}, {1, "b", "x", no_op}},
         "local schema migration versions must strictly increase: 1 then 1"},
        {{{2, "a", "x", no_op}, {1, "b", "x", no_op}},
         "local schema migration versions must strictly increase: 2 then 1"},
        {{{1, "a", "x", no_op}, {2, "a", "x", no_op}}, "duplicate local schema migration name a"},
    };
    for (const auto& c : cases) {
        auto result = validate_local_migrations(c.list);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
    }
}

TEST(MigrationChecksumTest, CrLfPairsFoldButLoneCarriageReturnsCount) {
    LocalMigration lf{1, "m", "\na\nb\n", no_op};
    LocalMigration crlf{1, "m", "\r\na\r\nb\r\n", no_op};
    // The carriage return here is followed by "a" and not by a line feed, so it stays in the
    // hashed text.
    LocalMigration lone_cr{1, "m", "\ra\nb\n", no_op};
    EXPECT_EQ(local_migration_checksum(lf), local_migration_checksum(crlf));
    EXPECT_NE(local_migration_checksum(lf), local_migration_checksum(lone_cr));
    LocalMigration empty_text{1, "m", "", no_op};
    // With an empty contract text the hash covers just the four bytes "1\nm\n".
    EXPECT_EQ(local_migration_checksum(empty_text), "738e33cd50a0096a8aa97146f0294fc5faf8e390952adab000b61a77ddc01cdc");
    EXPECT_EQ(local_migration_checksum(local_migrations().front()),
              "5faf7dc7e2f69fb72eba3646610a1fee5d33cce8b17d5383700018ea16e4115a");
}

TEST(RollbackSnapshotTest, CopyIsPublishedUnderItsTimedName) {
    testing::TempDir tmp;
    auto path = tmp / "profile.sqlite";
    Guarded<sql::Db> guarded(*sql::Db::open(path.string()));
    auto db = *guarded.lock("poisoned");
    testing::SqlProbe(*db).exec("create table t (x); insert into t values (42);");
    // Version 0 at open and a newest version of 3 give the "v0-to-v3" part of the name.
    ASSERT_TRUE(snapshot_before_schema_upgrade(db, path, 0));

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
        names.push_back(entry.path().filename().string());
    std::erase(names, "profile.sqlite");
    // One remaining name also proves that no temporary file or journal was left behind.
    ASSERT_EQ(names.size(), 1u);
    // profile.sqlite.rollback-v0-to-v3-YYYYMMDDTHHMMSS.mmmZ-<pid>.sqlite
    const std::string& name = names[0];
    ASSERT_TRUE(name.starts_with("profile.sqlite.rollback-v0-to-v3-")) << name;
    // The stamp has 20 characters: eight date digits, "T" at index 8, six time digits, the dot at
    // 15, three millisecond digits and "Z" at 19.
    std::string stamp = name.substr(std::string("profile.sqlite.rollback-v0-to-v3-").size(), 20);
    EXPECT_EQ(stamp[8], 'T');
    EXPECT_EQ(stamp[15], '.');
    EXPECT_EQ(stamp[19], 'Z');
    // Opening the published file and reading 42 shows that the row was copied, not just that a
    // file exists.
    testing::SqlProbe copy(tmp.path() / name);
    EXPECT_EQ(copy.integer("select x from t"), 42);
}

}  // namespace
}  // namespace marlinde
