/*
 * Opens databases in temporary folders, or one in memory, and then reads them with SqlProbe to see
 * what the open created, repaired, refused or left alone. A typical test opens once to get a
 * complete database, damages it or sets its version back, and opens it again. What that second
 * open does depends on the stored version: at the current one it refreshes the schema in place,
 * below it a rollback snapshot is taken and the migrations run, and above it the open is refused.
 * The last tests cover the snapshot files themselves, both interrupted and failed ones.
 */
#include "core/store_facade/open/store_open.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>

#include "core/store_facade/open/migrations.hpp"
#include "core/testing/log_capture.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde {
namespace {

using testing::SqlProbe;
using testing::TempDir;

// Masks out the file type and keeps the nine permission bits. Links are followed. For a missing
// file the zeroed struct gives 0, which matches none of the expected modes.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Finds finished snapshots as well as temporary copies, since both have ".rollback-" in their
// names. The iterator gives no fixed order, so callers that use the first entry check first that
// there is exactly one.
std::vector<std::filesystem::path> snapshots_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().find(".rollback-") != std::string::npos) out.push_back(entry.path());
    return out;
}

TEST(OpenLocalStoreTest, FreshOpenCreatesPrivateDirectoriesAndCompleteSchema) {
    TempDir tmp;
    // Neither "a" nor "b" exists yet, so the open has to create both, each with private
    // permissions.
    auto path = tmp / "a/b/marlinde.sqlite";
    auto store = open_local_store_at(path);
    ASSERT_TRUE(store) << store.error().joined();
    EXPECT_EQ(mode_of(tmp / "a"), 0700u);
    EXPECT_EQ(mode_of(tmp / "a/b"), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);

    // A second connection, opened while the store still holds its own; it therefore sees only what
    // the open has committed.
    SqlProbe probe(path);
    EXPECT_EQ(probe.integer("pragma user_version"), 3);
    EXPECT_EQ(probe.text("pragma journal_mode"), "wal");
    // Each row holds version, name and checksum, in the order of the versions, so ledger[1][1] is
    // the name of migration 2.
    auto ledger = probe.rows("select version, name, checksum from schema_migrations order by version");
    ASSERT_EQ(ledger.size(), 3u);
    EXPECT_EQ(ledger[1][1], "sync_refused_events");
    EXPECT_EQ(ledger[2][1], "sync_waiting_events");
    EXPECT_EQ(ledger[0][0], "1");
    EXPECT_EQ(ledger[0][1], "baseline_self_healing_schema");
    EXPECT_EQ(ledger[0][2], local_migration_checksum(local_migrations().front()));
    // The seven system types are seeded with one and the same time in both columns.
    EXPECT_EQ(probe.integer("select count(*) from space_types where is_system = 1 and created_at = updated_at"), 7);
    EXPECT_EQ(probe.rows("select id, name, normalized_name, space_type_id, status, is_system from spaces"),
              (std::vector<std::vector<std::string>>{
                  {"space_general", "General", "general", "space_type_other", "active", "1"}}));
    EXPECT_EQ(probe.text("select value from sync_state where key = 'items_fts_trigram_v1'"), "ready");
    // The version was behind here too, but a snapshot is taken only of a database that already has
    // schema objects of its own.
    EXPECT_TRUE(snapshots_in(tmp / "a/b").empty());
}

// Every file the open creates is private, also where a link or a URI names
// it; no folder is made from the text of a URI.
TEST(OpenLocalStoreTest, CreatedFilesArePrivateThroughLinksAndUris) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "data");
    // The link's target does not exist yet. The open must treat that as a missing file and create
    // the target, not replace the link.
    std::filesystem::create_symlink(tmp / "data/target.sqlite", tmp / "link.sqlite");
    struct Case {
        std::string open;               // as passed to the open
        std::filesystem::path created;  // the file it creates
    };
    // The query and the "localhost" authority are cut off to find the file's name, and percent
    // codes are decoded: "%20" gives 2 * 16 + 0 = 32, a space. "mode=rwc" allows creation, unlike
    // "mode=ro" and "mode=memory".
    const std::vector<Case> cases = {
        {(tmp / "plain.sqlite").string(), tmp / "plain.sqlite"},
        {(tmp / "link.sqlite").string(), tmp / "data/target.sqlite"},
        {"file:" + (tmp / "data/uri.sqlite").string() + "?mode=rwc", tmp / "data/uri.sqlite"},
        {"file://localhost" + (tmp / "data/with%20space.sqlite").string(), tmp / "data/with space.sqlite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        auto store = open_local_store_at(c.open);
        ASSERT_TRUE(store) << store.error().joined();
        EXPECT_EQ(mode_of(c.created), 0600u);
        // Looked at while the store is still open, because SQLite removes the WAL file when the
        // last connection closes.
        EXPECT_EQ(mode_of(c.created.string() + "-wal"), 0600u);
    }
    // Parent folders are created for plain paths only, so here SQLite finds no folder to put the
    // file in and the open fails.
    auto missing = open_local_store_at("file:" + (tmp / "nowhere/x.sqlite").string());
    EXPECT_FALSE(missing);
    EXPECT_FALSE(std::filesystem::exists(tmp / "nowhere"));
}

TEST(OpenLocalStoreTest, ReopenVerifiesLedgerAndRestoresSystemRows) {
    TempDir tmp;
    auto path = tmp / "marlinde.sqlite";
    ASSERT_TRUE(open_local_store_at(path));
    {
        SqlProbe probe(path);
        // Changes a system row in three columns at once. The version stays current, so the repair
        // has to come from the refresh, not from a migration.
        probe.exec(
            "update space_types set name = 'Renamed', status = 'archived', archived_at = 'x' "
            "where id = 'space_type_travel'");
        // The open must drop the two tokens and keep the device id, which the exact list of keys
        // below shows.
        probe.exec(
            "insert into sync_state (key, value) values ('access_token', 'secret'), ('refresh_token', 'r'), "
            "('device_id', 'dev')");
        // An empty ledger is not an error: the row for version 1 is written again with the current
        // checksum.
        probe.exec("delete from schema_migrations");
    }
    ASSERT_TRUE(open_local_store_at(path));
    SqlProbe probe(path);
    EXPECT_EQ(probe.rows("select name, status, archived_at from space_types where id = 'space_type_travel'"),
              (std::vector<std::vector<std::string>>{{"Travel", "active", "NULL"}}));
    EXPECT_EQ(probe.rows("select key from sync_state order by key"),
              (std::vector<std::vector<std::string>>{{"device_id"}, {"items_fts_trigram_v1"}}));
    EXPECT_EQ(probe.text("select checksum from schema_migrations where version = 1"),
              local_migration_checksum(local_migrations().front()));
    // A refresh at the current version never reaches the code that takes a snapshot.
    EXPECT_TRUE(snapshots_in(tmp.path()).empty());
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An open with nothing to repair writes nothing: the file stays byte for byte
// the same and no WAL frame is left, so a read-only command costs no sync.
TEST(OpenLocalStoreTest, OpenWithNothingToRepairWritesNothing) {
    TempDir tmp;
    auto path = tmp / "marlinde.sqlite";
    ASSERT_TRUE(open_local_store_at(path));  // closed again: checkpointed into the file
    const std::string before = file_bytes(path);
    {
        auto store = open_local_store_at(path);
        ASSERT_TRUE(store) << store.error().joined();
        // The first write would put a 32-byte header and a frame into the WAL, so a size of zero
        // shows that this open wrote nothing. It must be read before the store closes and the file
        // goes away.
        EXPECT_EQ(std::filesystem::file_size(tmp / "marlinde.sqlite-wal"), 0u);
    }
    // Compared after the store has closed, when anything it had written would have been
    // checkpointed into the main file.
    EXPECT_EQ(file_bytes(path), before);

    // It takes no write lock either: it opens while a writer elsewhere holds
    // that lock throughout, where waiting for it would end in the busy error.
    SqlProbe writer(path);
    // Takes the write lock at once. In WAL mode readers work beside a writer, so a refresh that
    // only reads, in its deferred transaction, can still finish.
    writer.exec("begin immediate");
    auto store = open_local_store_at(path);
    ASSERT_TRUE(store) << store.error().joined();
    writer.exec("rollback");
}

TEST(OpenLocalStoreTest, ReopenStillRepairsBlankValues) {
    TempDir tmp;
    auto path = tmp / "marlinde.sqlite";
    ASSERT_TRUE(open_local_store_at(path));
    {
        SqlProbe probe(path);
        // An empty space_id and one made of spaces count as blank. A tab or a leading space does
        // not, so those two rows keep their values even though no such space exists: at the
        // current version only the baseline runs again, and it looks for blank values.
        probe.exec(
            "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, "
            "created_at, updated_at) values "
            "('item_empty', 'a', 'plain', 'inbox', 'plain', 'inbox', '', 'k1', 'cli', 't', 't'), "
            "('item_spaces', 'b', 'plain', 'inbox', 'plain', 'inbox', '   ', 'k2', 'cli', 't', 't'), "
            "('item_tab', 'c', 'plain', 'inbox', 'plain', 'inbox', char(9), 'k3', 'cli', 't', 't'), "
            "('item_lead', 'd', 'plain', 'inbox', 'plain', 'inbox', ' x', 'k4', 'cli', 't', 't')");
        // The same rule for client_op_id, with null counted as blank too. A blank one is replaced
        // by the row's own id, so "op_null" gets "op_null", while " op_other" stays with its
        // leading space.
        probe.exec(
            "insert into op_log (id, entity_type, entity_id, op_type, payload, created_at, client_op_id) values "
            "('op_null', 'item', 'i', 'item.create', '{}', 't', null), "
            "('op_empty', 'item', 'i', 'item.create', '{}', 't', ''), "
            "('op_spaces', 'item', 'i', 'item.create', '{}', 't', '  '), "
            "('op_tab', 'item', 'i', 'item.create', '{}', 't', char(9)), "
            "('op_kept', 'item', 'i', 'item.create', '{}', 't', ' op_other')");
        // The word stands in for a time no open would write, so any rewrite of this row would
        // show.
        probe.exec("update space_types set updated_at = 'then' where id = 'space_type_other'");
        // The general space belongs to the type "space_type_other"; the reopen has to move it back
        // there.
        probe.exec("update spaces set space_type_id = 'space_type_travel' where id = 'space_general'");
    }
    ASSERT_TRUE(open_local_store_at(path));
    SqlProbe probe(path);
    EXPECT_EQ(probe.rows("select id, space_id from items order by id"),
              (std::vector<std::vector<std::string>>{{"item_empty", "space_general"},
                                                     {"item_lead", " x"},
                                                     {"item_spaces", "space_general"},
                                                     {"item_tab", "\t"}}));
    EXPECT_EQ(probe.rows("select id, client_op_id from op_log order by id"),
              (std::vector<std::vector<std::string>>{{"op_empty", "op_empty"},
                                                     {"op_kept", " op_other"},
                                                     {"op_null", "op_null"},
                                                     {"op_spaces", "op_spaces"},
                                                     {"op_tab", "\t"}}));
    EXPECT_EQ(probe.text("select space_type_id from spaces where id = 'space_general'"), "space_type_other");
    // A seeded row as seeded is left alone, times included.
    EXPECT_EQ(probe.text("select updated_at from space_types where id = 'space_type_other'"), "then");
}

TEST(OpenLocalStoreTest, LegacyLedgerChecksumIsUpgradedAndAnyOtherRowRefused) {
    TempDir tmp;
    auto path = tmp / "marlinde.sqlite";
    ASSERT_TRUE(open_local_store_at(path));
    {
        SqlProbe probe(path);
        // This older checksum is accepted and replaced by the current one. The made-up applied_at
        // shows below that the time is written anew along with it.
        probe.exec("update schema_migrations set checksum = 'self-healing-baseline-v1', applied_at = 'then'");
    }
    ASSERT_TRUE(open_local_store_at(path));
    {
        SqlProbe probe(path);
        EXPECT_EQ(probe.text("select checksum from schema_migrations"),
                  local_migration_checksum(local_migrations()[0]));
        EXPECT_NE(probe.text("select applied_at from schema_migrations"), "then");
        probe.exec("update schema_migrations set checksum = 'abc'");
        // A marker: a refresh that went ahead would give this system type its own name back. The
        // ledger is checked before the baseline is applied, so after the refusal the name must
        // still be "Changed".
        probe.exec("update space_types set name = 'Changed' where id = 'space_type_other'");
    }
    auto refused = open_local_store_at(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "local schema migration 1 ledger mismatch: expected baseline_self_healing_schema/" +
                  local_migration_checksum(local_migrations()[0]) + ", found baseline_self_healing_schema/abc");
    // The ledger's error arrives as it is, without the transaction's description wrapped around
    // it. As it is not a busy error, the refresh is not tried a second time either.
    EXPECT_FALSE(refused.error().has_cause());
    SqlProbe probe(path);
    EXPECT_EQ(probe.text("select name from space_types where id = 'space_type_other'"), "Changed");
}

TEST(OpenLocalStoreTest, NewerSchemaIsRefusedWithoutChanges) {
    TempDir tmp;
    auto path = tmp / "marlinde.sqlite";
    {
        SqlProbe probe(path);
        // Version 4 is one above the highest supported version, 3, the closest value that has to
        // be refused.
        probe.exec("create table keep (x integer); pragma user_version = 4");
    }
    auto refused = open_local_store_at(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().message(),
        "local database schema version 4 requires a newer Marlinde version; this client supports schema version 3");
    EXPECT_FALSE(refused.error().has_cause());
    SqlProbe probe(path);
    // The version is compared before the baseline or any migration runs, so no table may have been
    // added.
    EXPECT_EQ(probe.integer("select count(*) from sqlite_master where name = 'items'"), 0);
}

// Earlier versions applied pulled events as they came. The upgrade repairs
// what they let in, so that capture and backups work again, and keeps a
// rollback copy of the database as it was.
TEST(OpenLocalStoreTest, TheUpgradeRepairsRowsOtherDevicesBroke) {
    TempDir tmp;
    auto path = tmp / "marlinde.sqlite";
    ASSERT_TRUE(open_local_store_at(path));
    {
        SqlProbe probe(path);
        // Turns the database back to version 1: the later ledger rows and tables go, so that
        // migrations 2 and 3 both run again. Foreign keys are off so that an item can name a space
        // that does not exist. The general space is renamed before "space_a" takes over its name,
        // so the two never hold the same normalized name at once.
        probe.exec(R"sql(
            pragma foreign_keys = off;
            pragma user_version = 1;
            delete from schema_migrations where version >= 2;
            drop table sync_refused_events;
            drop table sync_waiting_events;
            drop table sync_waiting_items;
            drop table sync_read_pages;
            insert into sync_state (key, value) values ('failed_asset_fetches', '{"asset_1":2}');
            update spaces set name = 'Mine', normalized_name = 'mine', status = 'archived', archived_at = 't'
                where id = 'space_general';
            insert into spaces (id, name, normalized_name, space_type_id, status, is_system, created_at, updated_at)
                values ('space_a', 'General', 'general', 'space_type_other', 'active', 0, 't', 't');
            insert into space_types (id, name, sort_order, status, is_system, created_at, updated_at, archived_at)
                values ('space_type_a', ' ', 100, 'archived', 0, 't', 'u', null);
            insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, created_at,
                               updated_at, deleted_at) values
                ('item_1', 'b', 'bogus', 'inbox', 'plain', 'inbox', 'space_gone', 'k', 'sync', 't', 't', null),
                ('item_2', 'b', 'markdown', 'deleted', 'plain', 'inbox', 'space_a', 'k', 'sync', 't', 'u', null);
        )sql");
    }
    ASSERT_TRUE(open_local_store_at(path));
    SqlProbe probe(path);
    EXPECT_EQ(probe.integer("pragma user_version"), 3);
    // The space that had taken the name is renamed to "General (2)", and the general space becomes
    // active under its own name again, with its archive time cleared.
    EXPECT_EQ(probe.rows("select id, name, status, coalesce(archived_at, 'NULL') from spaces order by id"),
              (std::vector<std::vector<std::string>>{{"space_a", "General (2)", "active", "NULL"},
                                                     {"space_general", "General", "active", "NULL"}}));
    // The name was a single space, which counts as blank. The archive time is copied from
    // updated_at, "u"; created_at holds "t", so a mix-up of the two columns would show.
    EXPECT_EQ(probe.rows("select name, archived_at from space_types where id = 'space_type_a'"),
              (std::vector<std::vector<std::string>>{{"Space type", "u"}}));
    // The first item gets a known format and an existing space. The second was deleted without a
    // time and takes it from updated_at, while its valid format and space stay.
    EXPECT_EQ(probe.rows("select id, body_format, space_id, coalesce(deleted_at, 'NULL') from items order by id"),
              (std::vector<std::vector<std::string>>{{"item_1", "plain", "space_general", "NULL"},
                                                     {"item_2", "markdown", "space_a", "u"}}));
    // The setup dropped this table, so the query works only if the migration has created it again.
    EXPECT_EQ(probe.integer("select count(*) from sync_refused_events"), 0);
    EXPECT_EQ(probe.integer("select count(*) from sync_state where key = 'failed_asset_fetches'"), 0);
    auto snapshots = snapshots_in(tmp.path());
    ASSERT_EQ(snapshots.size(), 1u);
    // The name carries the version before the upgrade and the one it leads to.
    EXPECT_TRUE(snapshots[0].filename().string().starts_with("marlinde.sqlite.rollback-v1-to-v3-"));
}

TEST(OpenLocalStoreTest, UnversionedLegacyDatabaseIsSnapshottedThenRepaired) {
    TempDir tmp;
    auto path = tmp / "marlinde.sqlite";
    {
        SqlProbe probe(path);
        // A schema without later columns, such as space_id in items and space_type_id in spaces.
        // The negative version is below 1, so the baseline is not run ahead of the others to heal
        // the database; it runs in its turn, as migration 1, followed by 2 and 3.
        probe.exec(R"sql(
            create table space_types (id text primary key, name text not null, sort_order integer not null,
                                      is_system integer not null default 1);
            create table spaces (id text primary key, name text not null, normalized_name text not null unique,
                                 status text not null, is_system integer not null default 0,
                                 created_at text not null, updated_at text not null, archived_at text);
            create table items (id text primary key, body text not null, body_format text not null,
                                status text not null, kind text not null, queue_id text not null,
                                sort_key text not null, source text not null, created_at text not null,
                                updated_at text not null, deleted_at text, purge_after text);
            create table op_log (id text primary key, entity_type text not null, entity_id text not null,
                                 op_type text not null, payload text not null, created_at text not null);
            create table sync_state (key text primary key, value text not null);
            insert into space_types values ('custom', 'Custom', 90, 0);
            insert into spaces values ('space_x', 'X', 'x', 'active', 0, 't', 't', null);
            insert into items values ('item_1', 'legacy body', 'plain', 'inbox', 'plain', 'inbox', 'a', 'cli',
                                      't', 't', null, null);
            insert into op_log values ('op_1', 'item', 'item_1', 'item.create', '{}', 't');
            insert into sync_state values ('access_token', 'tok-secret-123'), ('cursor', '5');
            pragma user_version = -3;
        )sql");
    }
    auto store = open_local_store_at(path);
    ASSERT_TRUE(store) << store.error().joined();

    SqlProbe probe(path);
    EXPECT_EQ(probe.integer("pragma user_version"), 3);
    // Columns the old tables lacked are added. An existing item lands in the general space, and
    // starred_at stays null.
    EXPECT_EQ(probe.rows("select space_id, starred_at from items"),
              (std::vector<std::vector<std::string>>{{"space_general", "NULL"}}));
    EXPECT_EQ(probe.text("select space_type_id from spaces where id = 'space_x'"), "space_type_other");
    // The time is that of the open and cannot be known here, so SQL compares the columns and
    // returns 1 for true: both times are equal and not empty.
    auto custom = probe.rows(
        "select status, created_at = updated_at, created_at != '' from space_types "
        "where id = 'custom'");
    EXPECT_EQ(custom, (std::vector<std::vector<std::string>>{{"active", "1", "1"}}));
    // The missing client_op_id is filled from the row's id, and the other new columns get their
    // defaults.
    EXPECT_EQ(probe.rows("select client_op_id, payload_version, sync_status from op_log"),
              (std::vector<std::vector<std::string>>{{"op_1", "1", "pending"}}));
    // The item was there before the index, so only the first fill can have put it in; no trigger
    // ran for it.
    EXPECT_EQ(probe.integer("select count(*) from items_fts where items_fts match 'legacy'"), 1);

    auto snapshots = snapshots_in(tmp.path());
    ASSERT_EQ(snapshots.size(), 1u);
    std::string name = snapshots[0].filename().string();
    // The name is built from "v" and the version as stored, so -3 appears as "v-3".
    EXPECT_TRUE(name.starts_with("marlinde.sqlite.rollback-v-3-to-v3-")) << name;
    // The id of the process that wrote the snapshot ends the name, before the extension.
    EXPECT_TRUE(name.ends_with("-" + std::to_string(::getpid()) + ".sqlite")) << name;
    // A snapshot holds the same data as the database, so it has to be just as private.
    EXPECT_EQ(mode_of(snapshots[0]), 0600u);
    SqlProbe snapshot(snapshots[0]);
    EXPECT_EQ(snapshot.integer("select count(*) from items"), 1);
    // The access token is left out of the copy, while ordinary sync state such as the cursor stays
    // in it.
    EXPECT_EQ(snapshot.rows("select key from sync_state"), (std::vector<std::vector<std::string>>{{"cursor"}}));
    // The token must not survive anywhere in the snapshot file, freed pages included.
    std::ifstream bytes(snapshots[0], std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(bytes)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find("tok-secret-123"), std::string::npos);
}

TEST(OpenLocalStoreTest, FailedMigrationLeavesDatabaseAsItWas) {
    TempDir tmp;
    auto path = tmp / "marlinde.sqlite";
    {
        SqlProbe probe(path);
        // A user space type whose name clashes with a system type in lower case
        // makes the unique name index fail.
        probe.exec(
            "create table space_types (id text primary key, name text not null, sort_order integer not null,"
            " status text not null default 'active', is_system integer not null default 1,"
            " created_at text not null, updated_at text not null, archived_at text);"
            "insert into space_types values ('mine', 'other', 5, 'active', 0, 't', 't', null);");
    }
    auto failed = open_local_store_at(path);
    ASSERT_FALSE(failed);
    // The message is that of the failing step itself; the transaction adds no text of its own in
    // front.
    EXPECT_EQ(failed.error().message(), "initialize marlinde indexes");
    SqlProbe probe(path);
    // SQLite keeps user_version in the database file's header, so a rollback undoes it together
    // with the tables.
    EXPECT_EQ(probe.integer("pragma user_version"), 0);
    // Both tables would be created in the same transaction as the failing index, so they have to
    // vanish with it.
    EXPECT_EQ(probe.integer("select count(*) from sqlite_master where name in ('items', 'schema_migrations')"), 0);
    // It is written before the migration transaction begins, so the rollback does not reach it.
    EXPECT_EQ(snapshots_in(tmp.path()).size(), 1u);  // the snapshot stays
}

TEST(OpenLocalStoreTest, OpenFailuresNameTheirStep) {
    TempDir tmp;
    auto blocker = tmp / "file";
    { std::ofstream(blocker) << "x"; }
    // The parent path leads through a regular file, so the folder cannot be created and the open
    // stops before SQLite is involved.
    auto no_dir = open_local_store_at(blocker / "sub/marlinde.sqlite");
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().message(), "create marlinde data directory");
    EXPECT_TRUE(no_dir.error().has_cause());

    // A folder at the path counts as something existing, so no file is created there first, and
    // the failure comes from SQLite's open.
    std::filesystem::create_directory(tmp / "dir.sqlite");
    auto not_a_file = open_local_store_at(tmp / "dir.sqlite");
    ASSERT_FALSE(not_a_file);
    EXPECT_EQ(not_a_file.error().message(), "open sqlite database");
}

TEST(OpenLocalStoreTest, StoreWithoutPathSkipsSnapshotAndCleanups) {
    testing::LogCapture logs;
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db);
    {
        SqlProbe probe(*db);
        // With a path, this one table would be enough to make the upgrade take a snapshot. Without
        // one there is no place to put it, and the migration must still run.
        probe.exec("create table leftover (x integer)");
    }
    auto store = initialize_local_store(std::move(*db), std::nullopt);
    ASSERT_TRUE(store) << store.error().joined();
    // Clean-ups that were tried and failed would log warnings; without a database path they are
    // not started.
    EXPECT_TRUE(logs.at(LogLevel::Warn).empty());
    auto lock = store->lock();
    ASSERT_TRUE(lock);
    // The first star takes the lock out of the result, the second reaches the connection behind
    // it. An in-memory database can be inspected only through its own connection.
    SqlProbe probe(**lock);
    EXPECT_EQ(probe.integer("pragma user_version"), 3);
}

TEST(OpenLocalStoreTest, JournalModeIsLoggedAtDebug) {
    TempDir tmp;
    testing::LogCapture logs;
    ASSERT_TRUE(open_local_store_at(tmp / "marlinde.sqlite"));
    auto debug = logs.at(LogLevel::Debug);
    // An assertion that stops the test, because the lines below read the first entry.
    ASSERT_FALSE(debug.empty());
    // The first debug message has to be this one, since the connection is configured before the
    // schema work starts.
    EXPECT_EQ(debug[0].target, "marlinde_desktop::storage");
    EXPECT_EQ(debug[0].message, "SQLite connection configured journal_mode=wal");
}

}  // namespace
}  // namespace marlinde

namespace marlinde {
namespace {

// A database one version behind, so that its next open upgrades it and takes
// a rollback snapshot first.
void make_one_version_behind(const std::filesystem::path& path, int filler_rows = 0) {
    // A failing ASSERT leaves only this helper, not the test that called it. It also requires the
    // helper to return void.
    ASSERT_TRUE(open_local_store_at(path));
    SqlProbe probe(path);
    // Takes back what version 3 added, its ledger row and its three tables, so the next open
    // applies just that migration.
    probe.exec(
        "pragma user_version = 2; delete from schema_migrations where version = 3; drop table sync_waiting_events; "
        "drop table sync_waiting_items; drop table sync_read_pages;");
    // Counts up with a recursive query and stores one blob of 4000 bytes for each number. Such a
    // row takes about one page of 4096 bytes, so 300 rows make the file roughly 1.2 MB larger.
    if (filler_rows > 0)
        probe.exec(
            "create table filler (x blob); with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
            std::to_string(filler_rows) + ") insert into filler select randomblob(4000) from n;");
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // The directory iterator has no fixed order; sorting lets callers compare whole lists.
    std::ranges::sort(names);
    return names;
}

// What a killed upgrade left is removed by the next open (here one that
// upgrades again); a snapshot another open is writing right now is not.
TEST(RollbackSnapshotCleanupTest, TheNextOpenRemovesInterruptedTempsButNotOneBeingWritten) {
    TempDir tmp;
    auto path = tmp / "marlinde.sqlite";
    make_one_version_behind(path);
    // Two temporary copies of this database, as an upgrade from 2 to 3 names them, and one of
    // another database in the same folder.
    const std::string killed = "marlinde.sqlite.rollback-v2-to-v3-20261214T162717.123Z-4242.rollback.tmp";
    const std::string live = "marlinde.sqlite.rollback-v2-to-v3-20261214T162718.000Z-4343.rollback.tmp";
    const std::string other_profile = "other.sqlite.rollback-v2-to-v3-20261214T162717.123Z-4242.rollback.tmp";
    // The killed copy and its journal must go. The live one stays because of the lock below, and
    // the last two stay because their names do not begin with this database's file name.
    for (const auto& name :
         {killed, killed + "-journal", live, other_profile, std::string("lone.rollback.tmp-journal")})
        std::ofstream(tmp / name) << "partial copy";
    // A journal whose temporary copy is already gone. It carries this database's name, so it has
    // to be removed as well.
    std::ofstream(tmp / ("marlinde.sqlite.rollback-v2-to-v3-20261214T162719.000Z-4444.rollback.tmp-journal")) << "j";
    // Plays the writer of the live copy. An flock belongs to the open file description, so it also
    // holds against another open of the same file within this process.
    int writer = ::open((tmp / live).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    ASSERT_TRUE(open_local_store_at(path));
    ::close(writer);
    auto names = names_in(tmp.path());
    std::erase_if(names, [](const std::string& name) { return name.ends_with("-wal") || name.ends_with("-shm"); });
    // The database, the new snapshot, the live copy, the other database's copy and the lone
    // journal.
    ASSERT_EQ(names.size(), 5u) << ::testing::PrintToString(names);
    const auto published = std::ranges::find_if(names, [](const std::string& name) {
        // The live copy has the same beginning, so only the ending tells the finished snapshot
        // from it.
        return name.starts_with("marlinde.sqlite.rollback-v2-to-v3-") && name.ends_with(".sqlite");
    });
    ASSERT_NE(published, names.end());
    names.erase(published);
    EXPECT_EQ(names, (std::vector<std::string>{"lone.rollback.tmp-journal", "marlinde.sqlite", live, other_profile}));

    // An open with nothing to upgrade clears them too, with the one whose
    // writer has let go since.
    std::ofstream(tmp / killed) << "partial copy";
    // The first open has brought the version up to date, so this one only refreshes. Interrupted
    // copies are removed before the versions are compared, and that is why they go here too.
    ASSERT_TRUE(open_local_store_at(path));
    EXPECT_FALSE(std::filesystem::exists(tmp / killed));
    // Closing the descriptor above released the lock, so nothing protects this copy any longer.
    EXPECT_FALSE(std::filesystem::exists(tmp / live));
}

// A snapshot that cannot be written (here: the file size limit, as a full
// disk would) leaves no partial copy and says how much room it needs.
TEST(RollbackSnapshotCleanupTest, AFailedCopyLeavesNothingAndNamesTheRoomItNeeds) {
    TempDir tmp;
    auto path = tmp / "marlinde.sqlite";
    // With the filler the copy needs more than 1.2 MB, far above the limit set below.
    make_one_version_behind(path, 300);
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the snapshot code can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    // 256 * 1024 = 262144 bytes. Only the soft limit is lowered, so the process can raise it to
    // its old value again.
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto refused = open_local_store_at(path);
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Limit and signal handling are put back before the result is checked: a failing ASSERT would
    // return at once and leave them changed for the tests that follow.
    std::signal(SIGXFSZ, previous);

    ASSERT_FALSE(refused);
    const auto& chain = refused.error().chain();
    // The chain runs from the outside in: the upgrade step, the room needed, then at least one
    // underlying error.
    ASSERT_GE(chain.size(), 3u);
    EXPECT_TRUE(chain[0].starts_with("snapshot sqlite database before local schema upgrade to ")) << chain[0];
    EXPECT_TRUE(chain[1].starts_with("the snapshot needs 1.")) << chain[1];  // 300 pages of 4 KB and the schema
    EXPECT_TRUE(chain[1].ends_with(" MB free in " + tmp.path().string())) << chain[1];
    // The search also matches names of temporary copies, so an empty result rules out a partial
    // file too.
    EXPECT_TRUE(snapshots_in(tmp.path()).empty());
    SqlProbe probe(path);
    // The snapshot comes before the migration, so when it fails the schema is not touched and a
    // later open can try again.
    EXPECT_EQ(probe.integer("pragma user_version"), 2);
}

}  // namespace
}  // namespace marlinde
