/*
 * Runs the snapshot, the replacement and the restore against a store on disk, starting from items
 * captured through the normal operation. Results are checked both through the export's lists and
 * by plain SQL, which also shows columns and tables that the lists leave out. Each test puts its
 * copies in the directory of its own database.
 */
#include "core/store_facade/backup/backup_store.hpp"

#include <gtest/gtest.h>

#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/preferences/capture_preferences.hpp"
#include "core/testing/store_test_support.hpp"

namespace marlinde {
namespace {

class BackupStoreTest : public testing::StoreTest {
protected:
    // Throws on failure because the fatal assertions of GoogleTest work only in functions
    // returning void. Each call reuses the same file name and so relies on the snapshot replacing
    // the previous copy.
    BackupDataSnapshot lists() {
        auto snapshot = snapshot_backup_data(store(), path().parent_path() / "lists.sqlite");
        if (!snapshot) throw std::runtime_error(snapshot.error().joined());
        return std::move(*snapshot);
    }
};

TEST_F(BackupStoreTest, SnapshotCreatesItsDirectoryAndReplacesAFile) {
    ASSERT_TRUE(capture_item_in_store(store(), "kept", std::nullopt, std::nullopt, "cli", {}));
    auto target = path().parent_path() / "new" / "dir" / "copy.sqlite";
    ASSERT_TRUE(snapshot_sqlite_database(store(), target));
    std::filesystem::resize_file(target, 3);  // a broken file there is replaced
    auto copied = snapshot_backup_data(store(), target);
    ASSERT_TRUE(copied) << copied.error().joined();
    ASSERT_EQ(copied->items.size(), 1u);
    EXPECT_EQ(copied->items[0].body, "kept");
    // The copy has just been opened for reading, so this also checks that it was taken out of WAL
    // mode.
    EXPECT_FALSE(std::filesystem::exists(target.string() + "-wal"));
}

TEST_F(BackupStoreTest, ReplacementRules) {
    ASSERT_TRUE(capture_item_in_store(store(), "old", std::nullopt, std::nullopt, "cli", {}));
    // Neither key is among the signed-out values written by the import, so both have to be gone
    // afterwards.
    exec("insert or replace into sync_state (key, value) values ('user_id', 'u1'), ('items_fts_trigram_v1', 'ready')");
    exec(
        "insert into sync_history (id, entity_type, entity_id, field_name, replaced_by_client_op_id, created_at, "
        "expires_at) values ('hist_1', 'item', 'x', 'body', 'op', 't', 't')");
    // Settings are not part of a backup import, so this row has to survive.
    exec("insert into app_settings (key, value, updated_at) values ('capture.preferences', '{}', 't')");

    auto types = lists().space_types;
    SpaceType renamed = types.front();  // a system type with another name and order
    renamed.name = "Engineering Work";
    renamed.sort_order = 99;
    SpaceType custom{"space_type_custom", "Custom", 100, SpaceStatus::Active, false, "t", "t", std::nullopt};
    Space general{"space_general", "General", "space_type_other", SpaceStatus::Active, true, "t", "t", std::nullopt};
    // Checks two rules at once: the unknown type becomes "space_type_other", and the outer spaces
    // stay in the name but not in the normalized name.
    Space odd{"space_odd", "  Big Ideas ", "space_type_gone", SpaceStatus::Active, false, "t", "t", std::nullopt};
    ConsumableItem item;
    item.id = "item_new";
    item.body = "new";
    item.body_format = "markdown";
    item.space_id = "space_odd";
    item.sort_key = "k";
    item.source = "backup";
    item.created_at = item.updated_at = "t";
    auto replaced = replace_local_data_from_backup(store(), {renamed, custom}, {general, odd}, {item});
    ASSERT_TRUE(replaced) << replaced.error().joined();

    auto after = lists();
    EXPECT_EQ(after.items.size(), 1u);
    EXPECT_EQ(probe().text("select name || ':' || sort_order from space_types where id = '" + renamed.id + "'"),
              "Engineering Work:99");
    EXPECT_EQ(probe().text(
                  "select space_type_id || '|' || name || '|' || normalized_name from spaces where id = 'space_odd'"),
              "space_type_other|  Big Ideas |big ideas");
    EXPECT_EQ(count("op_log"), 0);
    EXPECT_EQ(count("sync_history"), 0);
    // Joining the sorted rows compares the whole table in one string, so a leftover key would fail
    // the test. No intent id was passed, so none may appear.
    EXPECT_EQ(
        probe().text("select group_concat(key || '=' || value, ',') from (select * from sync_state order by key)"),
        "enabled=false,message=Cloud Sync was disconnected after backup import.,paused=true,signed_in=false,"
        "state=signed_out");
    EXPECT_EQ(count("app_settings"), 1);

    // A document that makes a system type custom fails and changes nothing.
    SpaceType flipped = renamed;
    flipped.is_system = false;
    auto refused = replace_local_data_from_backup(store(), {flipped}, {general}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "import backup space type");
    // The items had already been deleted inside the transaction when the type was refused, so
    // finding them again shows that the deletion was rolled back.
    EXPECT_EQ(lists().items, after.items);
}

TEST_F(BackupStoreTest, RestoreCopiesASnapshotBack) {
    ASSERT_TRUE(capture_item_in_store(store(), "before", std::nullopt, std::nullopt, "cli", {}));
    auto saved = path().parent_path() / "saved.sqlite";
    ASSERT_TRUE(snapshot_sqlite_database(store(), saved));
    // Captured after the copy was made, so the restore has to make it disappear.
    ASSERT_TRUE(capture_item_in_store(store(), "after", std::nullopt, std::nullopt, "cli", {}));
    ASSERT_TRUE(restore_sqlite_database(store(), saved));
    EXPECT_EQ(probe().text("select group_concat(body) from items"), "before");
    // The saved copy is in delete mode and its header is copied back with the other pages, yet the
    // live database must remain in WAL mode.
    EXPECT_EQ(probe().text("pragma journal_mode"), "wal");
    // A missing source has to be reported under its path, not created as an empty database.
    auto missing = restore_sqlite_database(store(), path().parent_path() / "missing.sqlite");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "restore sqlite from " + (path().parent_path() / "missing.sqlite").string());
}

}  // namespace
}  // namespace marlinde
