/*
 * Holds the exported migration list against a golden file and against the ledger that opening a
 * new store writes, and checks that the checksum does not depend on the line ending style of the
 * contract text.
 */
#include "migrations_export.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/store_facade/open/migrations.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"
#include "testing/test_support.hpp"

namespace marlinde::contracts {
namespace {

std::string exported() {
    std::ostringstream out;
    export_local_migrations(out);
    return out.str();
}

TEST(ExportLocalMigrations, MatchesTheGoldenList) {
    // The checksum is pinned: changing the baseline's contract text would make
    // every existing database's ledger disagree with this build.
    EXPECT_EQ(exported(), testing::read_file(testing::fixture_path("local_migrations.golden.json")));
}

TEST(ExportLocalMigrations, AgreesWithTheLedgerOfAFreshDatabase) {
    marlinde::testing::TempDir tmp;
    const auto path = tmp / "marlinde.sqlite";
    {
        // The enclosing block ends the store's life before the probe opens the same database file.
        auto store = open_local_store_at(path);
        ASSERT_TRUE(store) << store.error().joined();
    }
    marlinde::testing::SqlProbe probe(path);
    // Sorted by version, so the comparison row by row also requires the migration list to ascend
    // by version.
    const auto ledger = probe.rows("select version, name, checksum from schema_migrations order by version");
    const auto evidence = local_migration_evidence();
    ASSERT_EQ(ledger.size(), evidence.size());
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        EXPECT_EQ(ledger[i][0], std::to_string(evidence[i].version));
        EXPECT_EQ(ledger[i][1], evidence[i].name);
        EXPECT_EQ(ledger[i][2], evidence[i].checksum);
    }
}

TEST(ExportLocalMigrations, ChecksumIgnoresCarriageReturnLineEnds) {
    LocalMigration lf = local_migrations().front();
    LocalMigration crlf = lf;
    crlf.contract_text.clear();
    for (char c : lf.contract_text) {
        if (c == '\n') crlf.contract_text += '\r';
        crlf.contract_text += c;
    }
    // Without a line feed in the text both copies would be equal and the last check would prove
    // nothing.
    ASSERT_NE(crlf.contract_text, lf.contract_text);
    EXPECT_EQ(local_migration_checksum(crlf), local_migration_checksum(lf));
}

}  // namespace
}  // namespace marlinde::contracts
