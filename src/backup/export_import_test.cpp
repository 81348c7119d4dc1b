/*
 * Runs whole exports and imports on real profiles below a temporary folder and compares what they
 * leave behind. The fixture opens profiles by name ("a" is usually the source, "b" the target),
 * fills them, and condenses a profile into a ProfileState of rows, journal length and file
 * digests. Faults come in two ways: hooks in the options make chosen steps return errors, and
 * forked children end themselves at a checkpoint to stand for a crash. After either, the profile
 * is opened again and must match the state from before or the archive's, with no working files
 * left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <regex>

#include <sys/wait.h>
#include <unistd.h>

#include "backup/export.hpp"
#include "backup/import.hpp"
#include "backup/testing/zip_fixture.hpp"
#include "core/assets/sha256.hpp"
#include "core/assets/thumbnails.hpp"
#include "core/log.hpp"
#include "core/store_facade/backup/backup_store.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/mutation.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/spaces/space_types.hpp"
#include "core/store_facade/spaces/spaces.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync/sync_status.hpp"
#include "core/testing/asset_test_support.hpp"
#include "core/testing/log_capture.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/sync_sign_in.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde::backup {
namespace {

namespace fs = std::filesystem;

// The bytes follow a pattern of period 251, shifted by the seed: with seed 'a' (97) they begin 97,
// 128, 159. Since 65,536 is 25 more than a multiple of 251, a second 64 KiB piece does not start
// like the first, so a repeated or misplaced piece changes the digest. Different seeds give
// different files.
DecodedCaptureAssetDraft file_draft(const std::string& name, std::size_t size, char seed) {
    DecodedCaptureAssetDraft draft;
    draft.original_filename = name;
    draft.mime_type = "application/octet-stream";
    for (std::size_t i = 0; i < size; ++i) draft.bytes.push_back(static_cast<std::uint8_t>(seed + i * 31 % 251));
    return draft;
}

// Everything an import may change, for before/after comparisons.
struct ProfileState {
    // Read through the same snapshot function that the export uses, so a comparison sees the
    // records an archive would carry.
    BackupDataSnapshot data;
    // The number of rows in op_log.
    std::int64_t journal = 0;
    std::map<std::string, std::string> assets;  // relative path -> SHA-256

    // System space types keep their own creation time through an import.
    static std::vector<SpaceType> comparable(std::vector<SpaceType> types) {
        for (auto& type : types)
            if (type.is_system) type.created_at.clear();
        return types;
    }
    // Leaves out the journal and the files, for cases in which these rightly differ from the rows'
    // source: an import empties the journal, and a failed swap can leave rows and files apart.
    bool same_records(const ProfileState& other) const {
        return comparable(data.space_types) == comparable(other.data.space_types) && data.spaces == other.data.spaces &&
               data.items == other.data.items;
    }
    bool operator==(const ProfileState& other) const {
        return same_records(other) && journal == other.journal && assets == other.assets;
    }
};

// The attachment files below a folder, as ProfileState holds them.
std::map<std::string, std::string> files_below(const fs::path& root, const std::string& shown_as) {
    // `shown_as` replaces the real root in the keys, so a folder moved elsewhere still compares
    // equal to the profile's own assets/items. The root must exist, as the iterator throws
    // otherwise. Folders are not recorded, so empty ones make no difference.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) {
            auto bytes = testing::read_bytes(entry.path());
            // The leading "::" selects the function of the outer namespace, which hashes bytes;
            // the one in this namespace renders a finished digest.
            files[shown_as + "/" + fs::relative(entry.path(), root).string()] =
                ::marlinde::sha256_hex(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        }
    return files;
}

// Holds one temporary folder per test, with each profile in a subfolder of its own. TMPDIR points
// into that folder for the length of a test, so the workspaces of exports and imports are created
// where leftovers can find them.
class BackupRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "tmp");
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* previous = std::getenv("TMPDIR")) previous_tmpdir_ = previous;
        ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    }
    void TearDown() override {
        // A variable that was unset before is unset again rather than set to an empty text.
        if (previous_tmpdir_)
            ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // Creates the profile if it does not exist. It throws on failure because it returns a store,
    // and the ASSERT macros work only in functions returning void.
    LocalStore open(const std::string& profile) {
        auto store = open_local_store_at(dir_ / profile / "marlinde.sqlite");
        if (!store) throw std::runtime_error(store.error().joined());
        return std::move(*store);
    }
    fs::path db(const std::string& profile) const { return dir_ / profile / "marlinde.sqlite"; }

    // Items in General, questions, a custom space and the trash, with a file
    // attachment larger than one 64 KiB piece.
    void fill(LocalStore& store) {
        // Leaves 4 items, one of them deleted, and 2 spaces, General and an archived one; the
        // counts expected by the tests rest on this. A failed ASSERT ends this function but not
        // the test that called it.
        auto type = create_space_type_in_store(store, "Clients");
        ASSERT_TRUE(type) << type.error().joined();
        auto space = create_space_in_store(store, "Client: ACME / 2025", type->id);
        ASSERT_TRUE(space) << space.error().joined();
        ASSERT_TRUE(capture_item_in_store(store, "Buy milk!", std::nullopt, std::nullopt, "cli", {}));
        ASSERT_TRUE(capture_item_in_store(store, "why is the sky blue?", std::nullopt, std::nullopt, "cli", {}));
        // 100,000 bytes make one full piece of 65,536 and a rest of 34,464; the second file fills
        // exactly one piece, so the end of the file falls on the border of a piece.
        ASSERT_TRUE(
            capture_item_in_store(store, "report attached", std::nullopt, space->id, "cli",
                                  {file_draft("report.pdf", 100'000, 'a'), file_draft("exact.bin", 65'536, 'b')}));
        auto gone = capture_item_in_store(store, "to the trash", std::nullopt, std::nullopt, "cli", {});
        ASSERT_TRUE(gone);
        ASSERT_TRUE(delete_item_in_store(store, gone->id));
        ASSERT_TRUE(archive_space_in_store(store, space->id));
    }

    ProfileState state_of(LocalStore& store, const std::string& profile) {
        ProfileState state;
        // The snapshot goes to the test's own folder, outside the profiles and "tmp", and is
        // removed again below, so taking a state does not show up as a leftover.
        auto snapshot = snapshot_backup_data(store, dir_ / "probe.sqlite");
        if (!snapshot) throw std::runtime_error(snapshot.error().joined());
        state.data = std::move(*snapshot);
        fs::remove(dir_ / "probe.sqlite");
        testing_probe(profile).integer("select count(*) from op_log");
        state.journal = testing_probe(profile).integer("select count(*) from op_log");
        auto root = dir_ / profile / "assets" / "items";
        // A profile without the folder has an empty map, which equals that of a folder without
        // files.
        if (fs::exists(root)) state.assets = files_below(root, "assets/items");
        return state;
    }
    marlinde::testing::SqlProbe testing_probe(const std::string& profile) {
        return marlinde::testing::SqlProbe(db(profile));
    }

    // Profile "a" filled and exported to "backup.zip"; its state.
    ProfileState exported_profile() {
        // The store is local, so it is closed when the state is returned, and the archive is the
        // one thing the tests use afterwards.
        auto a = open("a");
        fill(a);
        if (auto exported = create_backup_archive(a, archive()); !exported)
            throw std::runtime_error(exported.error().message());
        return state_of(a, "a");
    }
    fs::path archive() const { return dir_ / "backup.zip"; }
    // Profile "b" made anew with one item and its file; its state.
    ProfileState fresh_target() {
        // Wipes what an earlier round left, so a loop can call this for each case and start from
        // the same kind of profile. The store is closed on return.
        fs::remove_all(dir_ / "b");
        auto b = open("b");
        if (!capture_item_in_store(b, "kept", std::nullopt, std::nullopt, "cli", {file_draft("k.txt", 10, 'k')}))
            throw std::runtime_error("capture into b");
        return state_of(b, "b");
    }

    // Names the working files an export or import should have removed: those directly in the
    // profile's folder, recognised by prefix or suffix, and whatever lies in "tmp". Rollback
    // snapshots are kept on purpose and do not match, since their names begin with "marlinde." and
    // no dot before it.
    std::vector<std::string> leftovers(const std::string& profile) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ / profile)) {
            auto name = entry.path().filename().string();
            if (name.starts_with(".tmp") || name.starts_with(".marlinde-") || name.ends_with(".import-intent"))
                names.push_back(name);
        }
        if (!fs::is_empty(dir_ / "tmp")) names.push_back("tmp not empty");
        return names;
    }
    std::vector<std::string> rollbacks(const std::string& profile) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ / profile))
            if (entry.path().filename().string().starts_with("marlinde.rollback-"))
                names.push_back(entry.path().filename().string());
        return names;
    }

    marlinde::testing::TempDir dir_;
    // Empty when TMPDIR was not set before the test.
    std::optional<std::string> previous_tmpdir_;
};

// Takes a filled profile through export, inspection and import into a profile that has data of its
// own, and compares both sides.
TEST_F(BackupRoundTripTest, ExportInspectImportGivesTheSameProfile) {
    auto a = open("a");
    fill(a);
    // Neither "out" nor "nested" exists, so the export has to create the directories.
    auto output = dir_ / "out" / "nested" / "backup.zip";
    // Once the archive has been read back, the export holds no more on disk
    // than the archive and the database snapshot: no attachment was staged.
    std::vector<std::string> working_files;
    BackupExportOptions watch;
    watch.checkpoint = [&](ExportCheckpoint at) {
        // The last checkpoint before the rename, when the workspace, its snapshot and the
        // temporary archive exist together.
        if (at != ExportCheckpoint::ArchiveChecked) return;
        for (const auto& root : {dir_ / "tmp", output.parent_path()})
            for (const auto& entry : fs::recursive_directory_iterator(root))
                working_files.push_back(fs::relative(entry.path(), dir_.path()).string());
    };
    auto exported = create_backup_archive(a, output, watch);
    ASSERT_TRUE(exported) << exported.error().message();
    EXPECT_EQ(exported->output_path, output.string());
    // Milk, the question, the report and the deleted item; the item in the trash counts here and
    // once more below.
    EXPECT_EQ(exported->summary.item_count, 4u);
    EXPECT_EQ(exported->summary.deleted_item_count, 1u);
    EXPECT_EQ(exported->summary.space_count, 2u);
    EXPECT_EQ(exported->summary.archived_space_count, 1u);
    EXPECT_TRUE(exported->summary.has_sqlite_snapshot);
    EXPECT_EQ(leftovers("a"), std::vector<std::string>{});
    // The temporary archive, the workspace folder and the snapshot in it. Sorted, "out/" precedes
    // "tmp/" and a folder precedes the file below it, which fixes the indices used next.
    ASSERT_EQ(working_files.size(), 3u) << ::testing::PrintToString(working_files);
    std::sort(working_files.begin(), working_files.end());
    EXPECT_TRUE(std::regex_match(working_files[0], std::regex(R"(out/nested/\.marlinde-backup-\d+-\w{6}\.tmp)")));
    EXPECT_TRUE(std::regex_match(working_files[1], std::regex(R"(tmp/\.marlinde-export-\d+-\w{6})")));
    EXPECT_EQ(working_files[2], working_files[1] + "/marlinde.sqlite");

    // Two independent readers accept what we wrote.
    std::string unzip = "unzip -tq '" + output.string() + "' > /dev/null";
    EXPECT_EQ(std::system(unzip.c_str()), 0);
    // Asks for intact entries, the checksums file in last place, deflate (method 8) for each entry
    // and one common time for them all.
    std::string python =
        "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
        "sys.exit(z.testzip() is not None or z.namelist()[-1] != 'checksums.sha256' "
        "or any(i.compress_type != 8 for i in z.infolist()) "
        "or len({i.date_time for i in z.infolist()}) != 1)\" '" +
        output.string() + "'";
    EXPECT_EQ(std::system(python.c_str()), 0);

    auto inspected = inspect_backup_archive(output);
    ASSERT_TRUE(inspected) << inspected.error().message();
    EXPECT_EQ(*inspected, exported->summary);

    auto b = open("b");
    // Data of the target's own, so the comparison below also shows that the import replaces rows
    // and files instead of adding to them.
    ASSERT_TRUE(
        capture_item_in_store(b, "old item", std::nullopt, std::nullopt, "cli", {file_draft("old.txt", 10, 'z')}));
    std::vector<std::string> deleted_tokens;
    BackupImportOptions options;
    options.delete_sync_token = [&](std::string_view user) -> Result<void> {
        deleted_tokens.emplace_back(user);
        return ok();
    };
    auto imported = import_backup_archive(b, db("b"), output, true, options);
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_EQ(imported->summary, exported->summary);
    EXPECT_TRUE(deleted_tokens.empty());  // nobody was signed in

    auto before = state_of(a, "a");
    // Read after the import, so the rows and files of "a" also show what the export left in place.
    auto after = state_of(b, "b");
    EXPECT_TRUE(after.same_records(before));
    EXPECT_EQ(after.assets, before.assets);  // byte for byte, the old file gone
    EXPECT_EQ(after.journal, 0);
    EXPECT_EQ(leftovers("b"), std::vector<std::string>{});
    // The import keeps the replaced database as a rollback snapshot beside the new one. The
    // pattern asks for a date, a time to the second and a version 4 UUID.
    ASSERT_EQ(rollbacks("b").size(), 1u);
    EXPECT_TRUE(std::regex_match(
        rollbacks("b")[0],
        std::regex(
            R"(marlinde\.rollback-\d{8}-\d{6}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.sqlite)")));
    EXPECT_EQ(fs::path(imported->rollback_path), dir_ / "b" / rollbacks("b")[0]);

    auto status = get_sync_status(b);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->signed_in);
    EXPECT_FALSE(status->enabled);
    EXPECT_EQ(status->state, "signed_out");
    EXPECT_EQ(status->message, "Cloud Sync was disconnected after backup import.");
    auto probe = testing_probe("b");
    // The import leaves the sync state as rows of its own making, with syncing paused, so the
    // restored profile does not start to sync by itself.
    EXPECT_EQ(probe.integer("select count(*) from sync_state"), 5);
    EXPECT_EQ(probe.text("select value from sync_state where key = 'paused'"), "true");

    // A second import within the same second takes a rollback snapshot of its own.
    ASSERT_TRUE(import_backup_archive(b, db("b"), output, true));
    // The UUID in the name keeps the two apart where the time alone would not.
    EXPECT_EQ(rollbacks("b").size(), 2u);
}

// Writes the same database in several ways and expects the same refusal for each, since the check
// compares resolved paths and not the text given.
TEST_F(BackupRoundTripTest, ExportRefusesTheDatabaseAndItsCompanionFiles) {
    auto a = open("a");
    fs::create_symlink(db("a"), dir_ / "link.zip");
    auto here = fs::current_path();
    // Makes the relative "a/marlinde.sqlite" in the list name the profile's database.
    fs::current_path(dir_.path());
    // In order: the plain path, one with ".." and ".", a relative one, a link, and the three
    // companion files, which are refused whether or not they exist at this moment.
    std::vector<fs::path> outputs = {db("a"),
                                     dir_ / "a" / ".." / "a" / "./marlinde.sqlite",
                                     "a/marlinde.sqlite",
                                     dir_ / "link.zip",
                                     db("a").string() + "-wal",
                                     db("a").string() + "-shm",
                                     db("a").string() + "-journal"};
    for (const auto& output : outputs) {
        auto refused = create_backup_archive(a, output);
        ASSERT_FALSE(refused) << output;
        EXPECT_EQ(refused.error().message(), "backup output path must not be the active Marlinde database") << output;
    }
    fs::current_path(here);
    EXPECT_EQ(leftovers("a"), std::vector<std::string>{});
    // A rename onto the link would have put the archive in its place, so the link itself must
    // still be there.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.zip"));
}

// Damages an attachment in two ways and expects the export to fail with the older archive
// untouched.
TEST_F(BackupRoundTripTest, FailedExportLeavesTheTargetAsItWas) {
    auto a = open("a");
    fill(a);
    auto output = dir_ / "a" / "backup.zip";
    // Any text will do: the export replaces the target and does not read it.
    testing::write_bytes(output, "previous archive");
    auto item = state_of(a, "a").data.items;
    std::string changed;
    std::size_t size = 0;
    // Ends with the last attachment found; which one it is does not matter, as a single bad file
    // must stop the export.
    for (const auto& i : item)
        for (const auto& asset : i.assets) {
            changed = asset.relative_path;
            size = static_cast<std::size_t>(asset.size_bytes);
        }
    // With the size unchanged the size check passes, so the refusal has to come from the digest.
    testing::write_bytes(dir_ / "a" / changed, std::string(size, 'x'));  // same size, other bytes
    auto refused = create_backup_archive(a, output);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "backup asset " + changed + " checksum does not match metadata");
    EXPECT_EQ(testing::read_bytes(output), "previous archive");
    EXPECT_EQ(leftovers("a"), std::vector<std::string>{});

    // The second kind of damage: the record stays and its file is gone.
    fs::remove(dir_ / "a" / changed);
    refused = create_backup_archive(a, output);
    ASSERT_FALSE(refused);
    EXPECT_EQ(testing::read_bytes(output), "previous archive");
}

// The export reads what the item views read: an item whose space row is
// gone (and its attachment, whose file is gone too) is left out, not refused.
TEST_F(BackupRoundTripTest, AnItemWhoseSpaceIsGoneIsLeftOutOfTheExport) {
    auto a = open("a");
    fill(a);
    auto probe = testing_probe("a");
    // Without this the row naming "space_gone" would be refused by the foreign key. The setting
    // holds for this probe's connection and does not carry over to the store.
    probe.exec("pragma foreign_keys = off");
    probe.exec(
        "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, "
        "source, created_at, updated_at) values ('item_lost', 'x', 'plain', 'inbox', 'plain', "
        "'inbox', 'space_gone', 'k', 'cli', 't', 't')");
    // The record has no file and its checksum is no digest, so the export would fail if it looked
    // at this attachment at all.
    probe.exec(
        "insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, relative_path, size_bytes, "
        "sha256, width, height, created_at) values ('asset_lost', 'item_lost', 'file', 'file', 'text/plain', "
        "'x.txt', 'assets/items/item_lost/asset_lost.txt', 1, 'none', 0, 0, 't')");
    auto exported = create_backup_archive(a, dir_ / "out.zip");
    ASSERT_TRUE(exported) << exported.error().message();
    // The same 4 that fill made; the planted item is not counted.
    EXPECT_EQ(exported->summary.item_count, 4u);
    auto b = open("b");
    ASSERT_TRUE(import_backup_archive(b, db("b"), dir_ / "out.zip", true));
    EXPECT_EQ(testing_probe("b").integer("select count(*) from items where id = 'item_lost'"), 0);
}

// Rows that another device's events wrote before they were checked: the
// next open repairs what it can (General archived and renamed, an unknown
// body format, a deleted item without its time), the export writes odd ids
// into plain note names and leaves out attachments an archive cannot hold.
TEST_F(BackupRoundTripTest, RowsOtherDevicesWroteBeforeTheChecksStillExport) {
    {
        auto a = open("a");
        fill(a);
    }
    {
        auto probe = testing_probe("a");
        // Sets the schema back to its first version, so that the next open runs the later
        // migrations over the rows planted below. The store was closed before, as it must not see
        // its tables vanish.
        probe.exec(
            "pragma user_version = 1; delete from schema_migrations where version >= 2; "
            "drop table sync_refused_events; drop table sync_waiting_events; drop table sync_waiting_items; "
            "drop table sync_read_pages");
        probe.exec(
            "update spaces set name = '', normalized_name = '', status = 'archived', archived_at = 't' "
            "where id = 'space_general'");
        // One id would climb out of the notes folder if used as a path, the other holds a line
        // feed. The second item is deleted but has no deletion time.
        probe.exec(
            "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, "
            "created_at, updated_at) values "
            "('../../../escape', 'odd', 'bogus', 'inbox', 'plain', 'inbox', 'space_general', 'k', 'sync', 't', "
            "'t'), "
            "('a' || char(10) || 'b', 'gone', 'plain', 'deleted', 'plain', 'inbox', 'space_general', 'k', "
            "'sync', 't', 't')");
        // The empty part in "items//escape" is what check_backup_entry_path refuses. Size and
        // checksum are well formed, so the path is the reason for leaving the attachment out.
        probe.exec(
            "insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, relative_path, "
            "size_bytes, sha256, width, height, created_at) values ('asset_odd', '../../../escape', 'file', "
            "'file', 'text/plain', 'x.txt', 'assets/items//escape/asset_odd.txt', 1, '" +
            std::string(64, 'a') + "', 0, 0, 't')");
    }
    auto a = open("a");
    auto exported = create_backup_archive(a, dir_ / "out.zip");
    ASSERT_TRUE(exported) << exported.error().message();
    // The 4 items of fill and the 2 planted ones: an attachment that is left out does not take its
    // item with it.
    EXPECT_EQ(exported->summary.item_count, 6u);

    auto b = open("b");
    ASSERT_TRUE(import_backup_archive(b, db("b"), dir_ / "out.zip", true));
    auto imported = testing_probe("b");
    EXPECT_EQ(imported.rows("select name, status from spaces where id = 'space_general'"),
              (std::vector<std::vector<std::string>>{{"General", "active"}}));
    EXPECT_EQ(imported.text("select body_format from items where id = '../../../escape'"), "plain");
    // The planted row had no deletion time, so the value was filled in by the repair; 't' is what
    // the row's other times hold.
    EXPECT_EQ(imported.text("select deleted_at from items where id = 'a' || char(10) || 'b'"), "t");
    EXPECT_EQ(imported.integer("select count(*) from item_assets where id = 'asset_odd'"), 0);
}

// Fixes the order of the first checks: confirmation, then the archive, then the rollback snapshot.
TEST_F(BackupRoundTripTest, ImportAsksForConfirmationBeforeAnything) {
    auto b = open("b");
    // The archive does not exist, yet the answer is about confirmation, so the flag is looked at
    // before the file is opened.
    auto refused = import_backup_archive(b, db("b"), dir_ / "missing.zip", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "backup import requires --confirm-replace");
    refused = import_backup_archive(b, db("b"), dir_ / "missing.zip", true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "open backup archive " + (dir_ / "missing.zip").string());
    // An archive that cannot be opened ends the import before a rollback snapshot is taken.
    EXPECT_TRUE(rollbacks("b").empty());
}

// Each step made to fail: the profile is as before, or (after the swap) fully
// replaced; where a failure leaves rows and files apart, the next open brings
// them together again.
TEST_F(BackupRoundTripTest, ImportFaultsLeaveTheProfileWholeAtEveryStep) {
    auto exported_state = exported_profile();
    auto archive = this->archive();

    enum class Outcome {
        Before,       // the profile's own rows and files
        Archive,      // the archive's rows and files
        ArchiveRows,  // the archive's rows, the profile's files
        FilesParked,  // the profile's rows; its files parked, assets/items gone
    };
    // One fault and what it must lead to. `arrange` runs on an open, fresh profile and may change
    // the options, the database path passed to the import, or the files and tables themselves. An
    // empty message means that the import succeeds in spite of the fault.
    struct Case {
        const char* label;
        std::function<void(BackupImportOptions&, fs::path& database_path, const fs::path& profile)> arrange;
        std::string message;
        Outcome outcome;  // right after the import
        Outcome settled;  // after the next open
        bool rollback_left;
    };
    // Takes a list, so that a step and the step that should repair it can fail in the same run.
    // The list is captured by value because the hook outlives this call.
    auto inject = [](std::vector<ImportFaultPoint> points) {
        return [points](ImportFaultPoint at) -> Result<void> {
            if (std::find(points.begin(), points.end(), at) != points.end()) return Error("injected");
            return ok();
        };
    };
    std::vector<Case> cases = {
        {"archive", [&](auto&, auto&, const fs::path&) { testing::write_bytes(dir_ / "broken.zip", "PK"); },
         "open backup zip", Outcome::Before, Outcome::Before, false},
        {"rollback snapshot",
         [&](auto&, fs::path& database_path, const fs::path&) {
             // A plain file where a folder is needed: no snapshot can be created below it. The
             // store itself stays open on its real database.
             testing::write_bytes(dir_ / "afile", "");
             database_path = dir_ / "afile" / "marlinde.sqlite";
         },
         "create rollback snapshot before backup import", Outcome::Before, Outcome::Before, false},
        {"staging",
         [&](BackupImportOptions& o, auto&, auto&) { o.inject_fault = inject({ImportFaultPoint::StageAssets}); },
         "stage backup asset files", Outcome::Before, Outcome::Before, true},
        {"transaction",
         [&](auto&, auto&, const fs::path&) {
             // Aborts the first insert into items, and with it the replacing transaction, so the
             // old rows must come back. The rollback snapshot was taken earlier and stays.
             testing_probe("b").exec(
                 "create trigger refuse before insert on items begin select raise(abort, 'no'); end");
         },
         "replace local data from backup archive", Outcome::Before, Outcome::Before, true},
        {"swap",
         [&](BackupImportOptions& o, auto&, auto&) { o.inject_fault = inject({ImportFaultPoint::MoveStagedAssets}); },
         "restore backup asset files", Outcome::Before, Outcome::Before, true},
        {"asset root",
         [&](auto&, auto&, const fs::path& profile) {
             // The staged files cannot move below "assets" while it is a plain file. The state to
             // compare with is read after this change, so it has no attachment files.
             fs::remove_all(profile / "assets");
             testing::write_bytes(profile / "assets", "a file in the way");
         },
         "restore backup asset files", Outcome::Before, Outcome::Before, true},
        {"swap and restore",
         [&](BackupImportOptions& o, auto&, auto&) {
             // The archive's rows are committed, its files cannot be moved in, and putting the old
             // rows back fails as well. The next open finishes the swap towards the archive.
             o.inject_fault = inject({ImportFaultPoint::MoveStagedAssets, ImportFaultPoint::RestoreDatabase});
         },
         "restore backup asset files; rollback restore failed: injected", Outcome::ArchiveRows, Outcome::Archive, true},
        {"swap and move back",
         [&](BackupImportOptions& o, auto&, auto&) {
             // Here the old rows do come back, but the old files stay where they were parked. The
             // next open moves them back.
             o.inject_fault = inject({ImportFaultPoint::MoveStagedAssets, ImportFaultPoint::MoveBackPreviousAssets});
         },
         "restore backup asset files", Outcome::FilesParked, Outcome::Before, true},
        {"clean-ups",
         [&](BackupImportOptions& o, auto&, auto&) {
             // Both steps come after the replacement is complete, so their failure yields warnings
             // and not an error.
             o.inject_fault = inject({ImportFaultPoint::OrphanCleanup, ImportFaultPoint::ThumbnailCleanup});
         },
         "", Outcome::Archive, Outcome::Archive, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fresh_target();
        // An optional, so that the store can be closed before the profile is opened again further
        // down.
        auto b = std::make_optional(open("b"));
        BackupImportOptions options;
        fs::path database_path = db("b");
        fs::path input = std::string(c.label) == "archive" ? dir_ / "broken.zip" : archive;
        c.arrange(options, database_path, dir_ / "b");
        // Read after arrange, since some cases change the profile's files before the import runs.
        auto before = state_of(*b, "b");
        marlinde::testing::LogCapture logs;
        // The detailed form keeps the chain of causes, which is tested below and searched for the
        // parked folder.
        auto imported = import_backup_archive_detailed(*b, database_path, input, true, options);
        if (c.message.empty()) {
            ASSERT_TRUE(imported) << imported.error().message();
            // One warning for each of the two injected clean-up failures.
            EXPECT_EQ(logs.at(LogLevel::Warn).size(), 2u);
        } else {
            ASSERT_FALSE(imported);
            EXPECT_EQ(imported.error().message(), c.message);
            EXPECT_TRUE(imported.error().has_cause()) << "the reason stays in the chain";
        }
        // Most cases have no such trigger, hence "if exists".
        testing_probe("b").exec("drop trigger if exists refuse");

        // Captures b by reference, so the same check works on the store used for the import and on
        // the one opened after it.
        auto expect = [&](Outcome outcome) {
            auto now = state_of(*b, "b");
            switch (outcome) {
                case Outcome::Before: EXPECT_TRUE(now == before); break;
                case Outcome::Archive:
                    EXPECT_TRUE(now.same_records(exported_state));
                    EXPECT_EQ(now.assets, exported_state.assets);
                    break;
                case Outcome::ArchiveRows:
                    EXPECT_TRUE(now.same_records(exported_state));
                    EXPECT_EQ(now.assets, before.assets);
                    break;
                case Outcome::FilesParked: {
                    EXPECT_TRUE(now.same_records(before));
                    EXPECT_FALSE(fs::exists(dir_ / "b" / "assets" / "items"));
                    // The error says where the profile's files are, and they are there, whole.
                    std::smatch parked;
                    std::string chain = imported.error().joined();
                    // Takes the folder out of the error text. The pattern ends at the first blank,
                    // so it relies on a temporary path without blanks. A failed ASSERT leaves just
                    // this lambda.
                    ASSERT_TRUE(std::regex_search(chain, parked, std::regex("files stay at (\\S+) \\(moving")))
                        << chain;
                    // The keys are given the usual prefix, so the parked files compare with the
                    // state from before although they lie elsewhere.
                    EXPECT_EQ(files_below(parked[1].str(), "assets/items"), before.assets);
                    break;
                }
            }
        };
        expect(c.outcome);
        // Closes the old store first; settling a half-done swap is the work of the open on the
        // next line.
        b.reset();
        b = open("b");
        expect(c.settled);
        EXPECT_EQ(leftovers("b"), std::vector<std::string>{});
        // The snapshot remains once it has been taken, even if the import fails later. Just the
        // first two cases fail before that point.
        EXPECT_EQ(rollbacks("b").size(), c.rollback_left ? 1u : 0u);
    }
}

// Runs `work` in a child process that is to end itself at a checkpoint (as
// a kill would end it: no destructor, no clean-up runs); true when it did.
bool ended_at_checkpoint(const std::function<void()>& work) {
    // The child gets a copy of the test's memory, so what it records is lost; the files it leaves
    // and its exit status are the result.
    pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(3);  // the checkpoint never came
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A status of 0 comes from the checkpoint hook alone: the callers use 4 for a store that did
    // not open, and 3 means that the work ran to its end. A child ended by a signal also gives
    // false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A crash after any step of an import: the next open settles the swap (the
// archive's rows and files once the replacement committed, the profile's own
// before), and an export of the result succeeds and leaves nothing behind.
TEST_F(BackupRoundTripTest, AnImportKilledAtAnyStepIsSettledByTheNextOpen) {
    auto exported_state = exported_profile();
    auto archive = this->archive();
    // The flag tells whose state must win. The border lies between IntentWritten and Replaced:
    // until the rows are replaced the profile's own state returns, from then on the archive's is
    // completed.
    const std::pair<ImportCheckpoint, bool> steps[] = {
        {ImportCheckpoint::ArchiveRead, false},  {ImportCheckpoint::RollbackTaken, false},
        {ImportCheckpoint::AssetsStaged, false}, {ImportCheckpoint::IntentWritten, false},
        {ImportCheckpoint::Replaced, true},      {ImportCheckpoint::PreviousParked, true},
        {ImportCheckpoint::Activated, true},     {ImportCheckpoint::PreviousRemoved, true},
        {ImportCheckpoint::IntentCleared, true},
    };
    for (const auto& [step, replaced] : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        auto before = fresh_target();  // no connection of it crosses the fork
        ASSERT_TRUE(ended_at_checkpoint([&, at = step] {
            auto store = open_local_store_at(db("b"));
            // A failed open must not look like a reached checkpoint, so it ends with a status
            // other than 0.
            if (!store) ::_exit(4);
            BackupImportOptions options;
            options.checkpoint = [at](ImportCheckpoint reached) {
                if (reached == at) ::_exit(0);
            };
            (void)import_backup_archive(*store, db("b"), archive, true, options);
        }));

        // This open does the settling; no import runs in the parent.
        auto b = open("b");
        auto settled = state_of(b, "b");
        if (replaced) {
            EXPECT_TRUE(settled.same_records(exported_state));
            EXPECT_EQ(settled.assets, exported_state.assets);
        } else {
            // The full comparison, with journal and files, since an import ended before the
            // replacement must leave no trace in them.
            EXPECT_TRUE(settled == before);
        }
        EXPECT_FALSE(fs::exists(dir_ / "b" / "marlinde.sqlite.import-intent"));
        // The folder lies outside the profile and does not exist yet. The export shows that rows
        // and files fit together, as it verifies each attachment file against its record.
        auto exported = create_backup_archive(b, dir_ / "b-out" / "again.zip");
        ASSERT_TRUE(exported) << exported.error().message();
        EXPECT_EQ(leftovers("b"), std::vector<std::string>{});
    }
}

// A crash after any step of an export leaves its working files; the next
// export removes them (their owner is gone) and writes the archive.
TEST_F(BackupRoundTripTest, AnExportKilledAtAnyStepLeavesNothingAfterTheNext) {
    {
        // The scope closes the store before the first fork, so that no open SQLite connection is
        // carried into a child.
        auto a = open("a");
        fill(a);
    }
    // Inside the profile's folder, where leftovers looks, so a temporary archive left beside the
    // target is noticed.
    auto output = dir_ / "a" / "backup.zip";
    for (auto step : {ExportCheckpoint::SnapshotTaken, ExportCheckpoint::ArchiveWriting,
                      ExportCheckpoint::ArchiveWritten, ExportCheckpoint::ArchiveChecked}) {
        SCOPED_TRACE(static_cast<int>(step));
        ASSERT_TRUE(ended_at_checkpoint([&, at = step] {
            auto store = open_local_store_at(db("a"));
            if (!store) ::_exit(4);
            BackupExportOptions options;
            options.checkpoint = [at](ExportCheckpoint reached) {
                if (reached == at) ::_exit(0);
            };
            (void)create_backup_archive(*store, output, options);
        }));
        // After the first checkpoint this is just the workspace in "tmp"; later ones add the
        // archive's temporary files.
        EXPECT_NE(leftovers("a"), std::vector<std::string>{});
        // The rename follows the last checkpoint, so no crash tested here can have produced the
        // target.
        EXPECT_FALSE(fs::exists(output));

        auto a = open("a");
        auto exported = create_backup_archive(a, output);
        ASSERT_TRUE(exported) << exported.error().message();
        EXPECT_EQ(leftovers("a"), std::vector<std::string>{});
        EXPECT_TRUE(inspect_backup_archive(output));
        // The next round again expects that a killed export leaves no target.
        fs::remove(output);
    }
}

// The rollback snapshot that an import leaves beside the database is ours:
// the import's own clean-ups and those of every later open still run (a
// stale thumbnail and an orphan go, the thumbnail cache is trimmed to its
// limit), while a foreign database beside it still stops them.
TEST_F(BackupRoundTripTest, CleanUpsRunAfterAnImport) {
    auto a = open("a");
    fill(a);
    DecodedCaptureAssetDraft image;
    image.kind = CaptureAssetKind::Image;
    image.mode = CaptureMode::Paste;
    image.mime_type = "image/png";
    image.bytes = marlinde::testing::png_bytes(4, 4);
    image.width = image.height = 4;
    std::vector<std::string> thumbnails;  // the current thumbnail of each image, oldest item first
    // Three items, so that the cache below can be trimmed in part: the oldest thumbnails go and
    // the newest stays.
    for (int i = 0; i < 3; ++i) {
        auto item = capture_item_in_store(a, "shot", std::nullopt, std::nullopt, "cli", {image});
        ASSERT_TRUE(item) << item.error().joined();
        // Just the path is needed. The import gives "b" the same items, so files planted there
        // under these names count as its current thumbnails.
        thumbnails.push_back(*item_asset_thumbnail_relative_path(item->assets.at(0)));
    }
    auto archive = dir_ / "backup.zip";
    ASSERT_TRUE(create_backup_archive(a, archive));
    // Names an item and an attachment that neither profile has, so no record claims this file.
    const std::string stale_thumbnail =
        "cache/assets/items/item_0000aaaa-0000-4000-8000-000000000000/asset_0000bbbb-0000-4000-8000-000000000000/"
        "thumb_v1_320_" +
        std::string(64, 'a') + ".png";
    // Has the form of an attachment's path, but no record belongs to it.
    const std::string orphan =
        "assets/items/item_0000cccc-0000-4000-8000-000000000000/asset_0000dddd-0000-4000-8000-000000000000.bin";
    auto plant = [&](const std::string& relative) {
        fs::create_directories((dir_ / "b" / relative).parent_path());
        testing::write_bytes(dir_ / "b" / relative, "nothing names me");
    };
    // Sparse: the cache's size counts, not the disk it takes.
    auto plant_sparse = [&](const std::string& relative, std::uintmax_t size, int age_seconds) {
        auto path = dir_ / "b" / relative;
        fs::create_directories(path.parent_path());
        testing::write_bytes(path, "");
        // Extends the empty file to its full size without writing data.
        fs::resize_file(path, size);
        // Sets the age by which the clean-up picks the oldest; files created in quick succession
        // could not be told apart reliably.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
    };
    { auto created = open("b"); }  // an open that creates its database deletes nothing beside it
    {
        // The second open of "b"; from here on the database beside the planted files already
        // exists.
        auto b = open("b");
        plant(stale_thumbnail);
        // 600 MiB of current thumbnails: above the 512 MiB limit, so the
        // oldest go until at most 384 MiB remain.
        for (int i = 0; i < 3; ++i) plant_sparse(thumbnails[i], 200u << 20, 300 - 100 * i);
        marlinde::testing::LogCapture logs;
        ASSERT_TRUE(import_backup_archive(b, db("b"), archive, true));
        EXPECT_EQ(rollbacks("b").size(), 1u);
        EXPECT_FALSE(fs::exists(dir_ / "b" / stale_thumbnail)) << "the import's thumbnail clean-up ran";
        // The files are 200 MiB each, the first being the oldest. Without it 400 MiB remain, still
        // more than 384, so the second goes too and 200 MiB are left.
        EXPECT_FALSE(fs::exists(dir_ / "b" / thumbnails[0]));
        EXPECT_FALSE(fs::exists(dir_ / "b" / thumbnails[1]));
        EXPECT_TRUE(fs::exists(dir_ / "b" / thumbnails[2])) << "the newest fits the limit";
        EXPECT_TRUE(logs.at(LogLevel::Warn).empty());
    }
    // Planted while no store of "b" is open, so their removal is the work of the open that
    // follows.
    plant(orphan);
    plant(stale_thumbnail);
    {
        marlinde::testing::LogCapture logs;
        auto b = open("b");
        EXPECT_FALSE(fs::exists(dir_ / "b" / orphan)) << "the open's orphan clean-up ran";
        EXPECT_FALSE(fs::exists(dir_ / "b" / stale_thumbnail)) << "the open's thumbnail clean-up ran";
        EXPECT_TRUE(logs.at(LogLevel::Warn).empty());
        // Beyond removing the orphan, the open's clean-up must not have taken an attachment that a
        // record names.
        EXPECT_EQ(state_of(b, "b").assets, state_of(a, "a").assets);
    }

    // Beside the rollback snapshot, another program's database: its files
    // may lie in the same folders, so neither clean-up touches anything.
    testing::write_bytes(dir_ / "b" / "work.sqlite", std::string("SQLite format 3\0", 16));
    plant(orphan);
    plant(stale_thumbnail);
    // Starts capturing after the files are planted, so the warnings compared below come from this
    // one open.
    marlinde::testing::LogCapture logs;
    auto b = open("b");
    EXPECT_TRUE(fs::exists(dir_ / "b" / orphan));
    EXPECT_TRUE(fs::exists(dir_ / "b" / stale_thumbnail));
    std::vector<std::string> warnings;
    for (const auto& line : logs.at(LogLevel::Warn)) warnings.push_back(line.message);
    // Both clean-ups name the foreign file as their reason and say nothing of the rollback
    // snapshot, which lies in the same folder. A file with just the 16-byte SQLite header is
    // enough to stop them.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "skip orphan asset cleanup reason=other-database-in-data-directory file=work.sqlite",
                            "skip thumbnail cache cleanup reason=other-database-in-data-directory file=work.sqlite"}));
}

// Calls the staging step directly, first with too little room, then with enough, then with a
// source that is missing.
TEST_F(BackupRoundTripTest, StagingCopiesOnlyWithRoomAndLeavesNothingBehind) {
    auto b = open("b");
    testing::write_bytes(dir_ / "tmp" / "asset-0", "staged bytes");
    // Maps the attachment's path in the profile to the file that holds its bytes; 12 is the length
    // of "staged bytes".
    StagedAssetMap staged{{"assets/items/item_1/a.bin", {dir_ / "tmp" / "asset-0", 12, ""}}};
    // Replaces the free space query. It reports 100 bytes, more than the 12 to be copied, and is
    // still refused, so the check asks for room beyond the plain sum.
    auto tiny = [](const fs::path&) -> Result<std::uint64_t> { return std::uint64_t{100}; };
    auto refused = stage_backup_assets(b, staged, tiny, false);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("not enough free disk space in ")) << refused.error().message();

    auto copied = stage_backup_assets(b, staged, available_disk_space, false);
    ASSERT_TRUE(copied) << copied.error().joined();
    EXPECT_EQ(testing::read_bytes(copied->assets_items / "item_1" / "a.bin"), "staged bytes");
    EXPECT_TRUE(fs::exists(dir_ / "tmp" / "asset-0"));  // copied, not moved
    // Assigning an error destroys the staged folder held by the result, which should remove its
    // files from the profile.
    copied = Error("dropped");

    // The map keeps its entry, but the file behind it does not exist, so staging fails after it
    // has begun.
    staged.begin()->second.path = dir_ / "tmp" / "missing";
    auto missing = stage_backup_assets(b, staged);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message().starts_with("stage backup asset ")) << missing.error().message();
    // The test's own source file, removed because leftovers expects "tmp" to be empty.
    fs::remove(dir_ / "tmp" / "asset-0");
    EXPECT_EQ(leftovers("b"), std::vector<std::string>{});
}

// The counterpart to the round trip with nobody signed in: here the target has an account and a
// running sync session, which the import must end.
TEST_F(BackupRoundTripTest, ImportSignsOutAndDeletesTheStoredAccountsToken) {
    auto a = open("a");
    auto archive = dir_ / "backup.zip";
    // An empty profile is enough, as the sync state under test is that of the target.
    ASSERT_TRUE(create_backup_archive(a, archive));
    auto b = open("b");
    ASSERT_TRUE(set_sync_account(b, SyncAccount{"global", "user-42", std::string("u@example.org")}));
    ASSERT_TRUE(enable_sync_session(b, marlinde::testing::stored_sign_in(b), "vault", "device"));
    std::vector<std::string> deleted;
    BackupImportOptions options;
    options.delete_sync_token = [&](std::string_view user) -> Result<void> {
        deleted.emplace_back(user);
        // The error shows that a credential store which cannot be reached does not fail an import
        // whose data is already replaced.
        return Error("credential store unavailable");  // ignored
    };
    auto imported = import_backup_archive(b, db("b"), archive, true, options);
    ASSERT_TRUE(imported) << imported.error().message();
    // Called once, with the id of the account stored before the import, so the id has to be read
    // before the sync state is cleared.
    EXPECT_EQ(deleted, std::vector<std::string>{"user-42"});
    auto state = load_sync_state(b);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->user_id);
    EXPECT_FALSE(state->vault_id);
    EXPECT_TRUE(state->paused);
}

}  // namespace
}  // namespace marlinde::backup
