/*
 * Runs whole archives through open_backup_archive and checks the result, the error text and what
 * stays on disk. Each test gets its own TMPDIR, so the reader's staging directory appears under a
 * known path that is otherwise empty. Assigning an error to an opened result drops its staging
 * directory, which has to happen before a test looks for leftovers. Archives with repeated names
 * or false sizes are built from a list of entries, with the checksum entry added by hand.
 */
#include "backup/archive_reader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "backup/testing/zip_fixture.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde::backup {
namespace {

using testing::BackupFixture;
using testing::entry;

// Each test stages under its own TMPDIR, so a staging directory left behind shows.
class ArchiveReaderTest : public ::testing::Test {
protected:
    // The directory has to exist before the reader stages into it. The old TMPDIR is copied into a
    // string because the pointer from getenv may become invalid once setenv changes the variable.
    void SetUp() override {
        std::filesystem::create_directories(temp());
        const char* previous = std::getenv("TMPDIR");
        if (previous) previous_tmpdir_ = previous;
        ::setenv("TMPDIR", temp().c_str(), 1);
    }
    // Puts the environment back as it was, so later tests in the same process do not stage into a
    // removed directory.
    void TearDown() override {
        if (previous_tmpdir_)
            ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::filesystem::path temp() const { return dir_ / "tmp"; }
    std::filesystem::path archive() const { return dir_ / "backup.zip"; }
    bool temp_is_empty() const { return std::filesystem::is_empty(temp()); }

    // Overwrites the same archive file on each call and opens it with default options: staging on
    // and no fallback directory.
    Result<OpenedBackupArchive> open(const BackupFixture& fixture) {
        fixture.write(archive());
        return open_backup_archive(archive());
    }

    marlinde::testing::TempDir dir_;
    // Empty when TMPDIR was not set, which TearDown must tell apart from a variable set to an
    // empty string.
    std::optional<std::string> previous_tmpdir_;
};

// Creates the record alone. The caller has to put the same bytes into the fixture under the
// record's relative_path, or the archive is refused.
BackupArchiveData data_with_asset(const std::string& bytes) {
    auto data = testing::sample_backup_data({"with a file"});
    data.items[0].assets.push_back(testing::file_asset(data.items[0], "asset_1", bytes));
    return data;
}

TEST_F(ArchiveReaderTest, OpensAGoodArchiveAndStagesItsAssets) {
    auto data = data_with_asset("attachment bytes");
    // Adds a note and a bare directory entry below the asset prefix. Neither may end up among the
    // staged files, hence the expected count of 1.
    auto fixture = BackupFixture::of(data, {{data.items[0].assets[0].relative_path, "attachment bytes"},
                                            {"notes/inbox/x.md", "note"},
                                            {"assets/items/", ""}});
    auto opened = open(fixture);
    ASSERT_TRUE(opened) << opened.error().joined();
    EXPECT_EQ(opened->data, data);
    EXPECT_EQ(opened->summary.item_count, 1u);
    EXPECT_FALSE(opened->summary.has_sqlite_snapshot);
    ASSERT_EQ(opened->staged.files.size(), 1u);
    // The path is copied because opened is overwritten further down.
    auto staged = opened->staged.files.begin()->second.path;
    EXPECT_EQ(testing::read_bytes(staged), "attachment bytes");
    EXPECT_TRUE(staged.filename().string().starts_with("asset-"));
    // Two levels up from the file: the file lies in the staging directory, which lies directly in
    // TMPDIR.
    EXPECT_EQ(staged.parent_path().parent_path(), temp());
    // Overwriting the result destroys the opened value and with it the staging directory.
    opened = Error("dropped");
    EXPECT_TRUE(temp_is_empty());
}

// Every refusal names its rule, and no staging directory outlives it.
TEST_F(ArchiveReaderTest, RefusesHostileArchivesWithTheirMessages) {
    auto data = data_with_asset("attachment bytes");
    const std::string asset_path = data.items[0].assets[0].relative_path;
    // Builds a valid fixture anew on each call. Cases also use it to get the checksums of the
    // unaltered archive.
    auto good = [&] { return BackupFixture::of(data, {{asset_path, "attachment bytes"}}); };
    struct Case {
        const char* label;
        // Breaks one valid fixture. Unless a case sets checksums itself, they match the altered
        // content, so the refusal comes from a later rule than checksum verification.
        std::function<void(BackupFixture&)> change;
        std::string message;
        std::string cause = "";  // found in the chain below the message, when given
    };
    std::vector<Case> cases = {
        {"unsafe empty name", [](auto& f) { f.others[""] = "x"; }, "backup archive contains unsafe entry path: "},
        {"unsafe absolute", [](auto& f) { f.others["/etc/x"] = "x"; },
         "backup archive contains unsafe entry path: /etc/x"},
        {"unsafe drive", [](auto& f) { f.others["C:x"] = "x"; }, "backup archive contains unsafe entry path: C:x"},
        {"unsafe dot", [](auto& f) { f.others["."] = "x"; }, "backup archive contains unsafe entry path: ."},
        {"unsafe dot slash", [](auto& f) { f.others["./a"] = "x"; }, "backup archive contains unsafe entry path: ./a"},
        {"unsafe parent", [](auto& f) { f.others["a/../b"] = "x"; },
         "backup archive contains unsafe entry path: a/../b"},
        {"unsafe dotdot", [](auto& f) { f.others[".."] = "x"; }, "backup archive contains unsafe entry path: .."},
        {"unsafe backslash", [](auto& f) { f.others["a\\b"] = "x"; },
         "backup archive contains unsafe entry path: a\\\\b"},
        // Aliases: each of these names a file that a plainer name names too.
        {"unsafe inner dot", [](auto& f) { f.others["a/./b"] = "x"; },
         "backup archive contains unsafe entry path: a/./b"},
        {"unsafe last dot", [](auto& f) { f.others["notes/."] = "x"; },
         "backup archive contains unsafe entry path: notes/."},
        {"unsafe empty part", [](auto& f) { f.others["a//b"] = "x"; },
         "backup archive contains unsafe entry path: a//b"},
        {"unsafe empty part of a directory", [](auto& f) { f.others["assets//"] = ""; },
         "backup archive contains unsafe entry path: assets//"},
        {"unsafe aliased asset",
         [&](auto& f) { f.others["assets/items/item_1/./" + asset_path.substr(asset_path.rfind('/') + 1)] = "x"; },
         "backup archive contains unsafe entry path: assets/items/item_1/./"},
        // Raw bytes of a name are shown escaped, never as they are.
        {"NUL shown escaped", [](auto& f) { f.others[std::string("a\0b\x1b[2J", 7)] = "x"; },
         "backup archive contains unsafe entry path: a\\x00b\\x1b[2J"},
        {"bytes that are no UTF-8 shown escaped",
         [&](auto& f) {
             // Checksums of the unaltered archive have no line for the added entry, so the message
             // has to show its name and the escaping becomes visible.
             f.checksums = good().computed_checksums();
             f.others["assets/items/item_1/\xff\xfe\n"] = "x";
         },
         "backup checksum missing entry for assets/items/item_1/\\xff\\xfe\\x0a"},
        {"no checksums, no manifest",
         [](auto& f) {
             // With both entries missing, the checksum file is the one reported.
             f.with_checksums = false;
             f.with_manifest = false;
         },
         "backup archive missing required entry: checksums.sha256"},
        {"capital manifest",
         [](auto& f) {
             // The same content under a capitalised name does not count as the manifest.
             f.with_manifest = false;
             f.others["Manifest.json"] = f.manifest;
         },
         "backup archive missing required entry: manifest.json"},
        {"no data", [](auto& f) { f.with_data = false; }, "backup archive missing required entry: data/marlinde.json"},
        {"checksum mismatch",
         [&](auto& f) {
             // The checksums are fixed before the content changes, so verification fails. The
             // "asset digest" case makes the same change but lets the checksums follow it, and is
             // caught by the asset's record instead.
             f.checksums = good().computed_checksums();
             // Also 16 bytes long, so the difference lies in the digest and not in the size.
             f.others[asset_path] = "attachment bytez";
         },
         "backup checksum mismatch for " + asset_path},
        {"checksum missing", [](auto& f) { f.checksums = ""; }, "backup checksum missing entry for "},
        {"checksum extra",
         [](auto& f) { f.checksums = f.computed_checksums() + std::string(64, 'a') + "  gone.txt\n"; },
         "backup checksum references missing entry gone.txt"},
        {"checksum line", [](auto& f) { f.checksums = "no separator here\n"; },
         "invalid checksum line: no separator here"},
        {"newer format",
         [](auto& f) {
             // The sample data has no asset, unlike this archive, but that does not matter:
             // validation ignores the counts and the file list.
             auto m = testing::sample_manifest(testing::sample_backup_data());
             m.format_version = 2;
             f.manifest = serialize_backup_manifest(m);
         },
         "backup archive format version 2 requires a newer Marlinde client"},
        {"other format",
         [](auto& f) {
             auto m = testing::sample_manifest(testing::sample_backup_data());
             m.format = "zip";
             f.manifest = serialize_backup_manifest(m);
         },
         "backup archive has unsupported format: zip"},
        {"manifest json", [](auto& f) { f.manifest = "{\"format\": 1"; }, "decode backup manifest",
         "at line 1 column 12"},
        {"data json", [](auto& f) { f.data = "{\"schemaVersion\": 3}"; }, "decode marlinde backup json", "exportedAt"},
        {"data rule",
         [&](auto& f) {
             // Works on a copy because the cases share data.
             auto d = data;
             d.schema_version = 4;
             f.data = serialize_backup_data(d);
         },
         "backup json schema version 4 requires a newer Marlinde client"},
        {"asset missing", [&](auto& f) { f.others.erase(asset_path); },
         "backup archive missing asset file for item item_1: " + asset_path},
        {"asset unreferenced", [](auto& f) { f.others["assets/items/item_1/stray.bin"] = "x"; },
         "backup archive contains unreferenced asset file: assets/items/item_1/stray.bin"},
        {"asset size", [&](auto& f) { f.others[asset_path] = "short"; },
         "backup asset " + asset_path + " size does not match metadata"},
        {"asset digest", [&](auto& f) { f.others[asset_path] = "attachment bytez"; },
         "backup asset " + asset_path + " checksum does not match metadata"},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case keeps one alteration from leaking into the next.
        auto fixture = good();
        c.change(fixture);
        auto opened = open(fixture);
        ASSERT_FALSE(opened) << c.label;
        // Compares the start of the message, as some expectations leave out the path at the end.
        EXPECT_TRUE(opened.error().message().starts_with(c.message)) << c.label << ": " << opened.error().joined();
        // For the cut-off manifest the expected position is its last character: the text
        // {"format": 1 has 12 characters on one line.
        if (!c.cause.empty()) {
            EXPECT_TRUE(opened.error().has_cause()) << c.label;
            EXPECT_NE(opened.error().joined().find(c.cause), std::string::npos)
                << c.label << ": " << opened.error().joined();
        }
        // No drop is needed here: a refused result holds an error and no staging directory.
        EXPECT_TRUE(temp_is_empty()) << c.label;
    }
}

TEST_F(ArchiveReaderTest, DuplicatesAndDirectories) {
    auto data = testing::sample_backup_data();
    auto fixture = BackupFixture::of(data);
    // The list is needed because others is keyed by name and cannot hold the same name twice.
    auto entries = fixture.entries();
    entries.push_back(entry("d/", ""));
    entries.push_back(entry("d/", ""));  // the same directory twice is no duplicate
    entries.push_back(entry("checksums.sha256", fixture.computed_checksums()));
    testing::write_bytes(archive(), testing::build_zip(entries));
    EXPECT_TRUE(open_backup_archive(archive()));

    // Inserted at index 1, ahead of the original data entry, so the original is the one met
    // second. Its content is identical and it is refused all the same.
    entries.insert(entries.begin() + 1, entry("data/marlinde.json", fixture.data));
    testing::write_bytes(archive(), testing::build_zip(entries));
    auto twice = open_backup_archive(archive());
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message(), "backup archive contains duplicate entry: data/marlinde.json");
    EXPECT_TRUE(temp_is_empty());
}

// What the zip reader finds wrong with an entry stays in the chain below
// the position or name of the entry.
TEST_F(ArchiveReaderTest, DamagedEntriesKeepTheZipReadersReason) {
    auto fixture = BackupFixture::of(testing::sample_backup_data());
    struct Case {
        const char* label;
        // Changes header fields of a single entry while its content stays the same.
        std::function<void(testing::FixtureEntry&)> damage;
        std::string message;
        std::string reason;
    };
    // The first two faults appear when the entry is opened, so the message gives position 1. The
    // wrong CRC appears while the content is read, when the name has been checked and can be
    // shown.
    const std::vector<Case> cases = {
        {"encrypted", [](auto& e) { e.flags = 1; }, "read zip entry 1", "encrypted entries are not supported"},
        {"unknown method", [](auto& e) { e.raw_method = 12; }, "read zip entry 1", "unsupported compression method 12"},
        {"damaged content", [](auto& e) { e.crc = 7u; }, "read zip entry data/marlinde.json",
         "CRC-32 of the entry does not match"},
    };
    for (const auto& c : cases) {
        auto entries = fixture.entries();
        // The expected messages contain this position and name, so the test stops if the fixture's
        // order changes.
        ASSERT_EQ(entries[1].name, "data/marlinde.json");
        c.damage(entries[1]);
        entries.push_back(entry("checksums.sha256", fixture.computed_checksums()));
        testing::write_bytes(archive(), testing::build_zip(entries));
        auto refused = open_backup_archive(archive());
        ASSERT_FALSE(refused) << c.label;
        // The chain has exactly two parts: where it happened, then the zip reader's reason.
        EXPECT_EQ(refused.error().chain(), (std::vector<std::string>{c.message, c.reason})) << c.label;
        EXPECT_TRUE(temp_is_empty()) << c.label;
    }
}

// An asset of exactly 26214400 bytes passes; 26214401 bytes are refused.
TEST_F(ArchiveReaderTest, EntryLimitsAreInclusive) {
    auto data = data_with_asset(std::string(kMaxAssetEntryBytes, 'a'));
    const std::string asset_path = data.items[0].assets[0].relative_path;
    auto fixture = BackupFixture::of(data, {{asset_path, std::string(kMaxAssetEntryBytes, 'a')}});
    auto opened = open(fixture);
    ASSERT_TRUE(opened) << opened.error().joined();
    // Without this drop the staging directory of the accepted archive would make the later
    // emptiness checks fail.
    opened = Error("dropped");

    // One byte more: refused whether the archive declares it or only the content shows it.
    const std::string expected = "backup entry " + asset_path + " exceeds maximum allowed size of 26214400 bytes";
    // With a true size the entry is refused before it is read. With a declared size of 10 it
    // passes that test, and the count of bytes actually read has to catch it.
    for (bool declared : {true, false}) {
        auto entries = fixture.entries();
        for (auto& e : entries)
            if (e.name == asset_path) {
                e.content += 'a';
                if (!declared) e.declared_size = 10u;
            }
        // Computed from the unaltered fixture and so no longer matching, which has no effect: the
        // size refusal comes before verification.
        entries.push_back(entry("checksums.sha256", fixture.computed_checksums()));
        testing::write_bytes(archive(), testing::build_zip(entries));
        auto refused = open_backup_archive(archive());
        ASSERT_FALSE(refused) << declared;
        EXPECT_EQ(refused.error().message(), expected) << declared;
        EXPECT_TRUE(temp_is_empty());
    }
}

TEST_F(ArchiveReaderTest, TooManyEntriesAreRefusedBeforeAnythingIsStaged) {
    auto fixture = BackupFixture::of(testing::sample_backup_data());
    // 49997 notes plus the manifest, the data document and the checksum file make exactly 50000
    // entries.
    for (int i = 0; i < 50000 - 3; ++i) fixture.others["notes/n" + std::to_string(i) + ".md"] = "";
    auto at_limit = open(fixture);
    ASSERT_TRUE(at_limit) << at_limit.error().joined();
    // A staging directory is created even for an archive without assets, so it has to be dropped
    // before the last check.
    at_limit = Error("dropped");
    // The 50001st entry. The count is compared before staging starts, so the temporary directory
    // stays empty.
    fixture.others["notes/one-more.md"] = "";
    auto refused = open(fixture);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "backup archive has too many entries: 50001 exceeds 50000");
    EXPECT_TRUE(temp_is_empty());
}

// A deflate bomb: a few hundred KiB that expand past the total limit across
// entries each within their own cap.
TEST_F(ArchiveReaderTest, ZipBombStopsAtTheTotalLimit) {
    auto fixture = BackupFixture::of(testing::sample_backup_data());
    auto entries = fixture.entries();
    // Compressed once and copied below, since compressing 512 MiB of zeros for each entry would be
    // slow.
    auto bomb = testing::precompressed(
        entry("notes/bomb.md", std::string(kMaxOtherEntryBytes, '\0'), testing::FixtureMethod::Zstandard));
    // Each copy expands to 2^29 bytes, so eight reach 2^32, the total limit. The documents ahead
    // of them add a little more, so the limit is passed within the eighth copy. No checksum entry
    // is added because reading stops before one is looked for.
    for (int i = 0; i < 9; ++i) {
        entries.push_back(bomb);
        // Distinct names are needed, or the second copy would be refused as a duplicate.
        entries.back().name = "notes/bomb" + std::to_string(i) + ".md";
    }
    testing::write_bytes(archive(), testing::build_zip(entries));
    // Confirms that the file on disk stays below 8 MiB while its content passes 4 GiB.
    EXPECT_LT(std::filesystem::file_size(archive()), 8u << 20);
    auto refused = open_backup_archive(archive());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "backup archive exceeds maximum allowed total size of 4294967296 bytes");
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(ArchiveReaderTest, StagesBesideTheProfileWhenTheTemporaryDirectoryLacksRoom) {
    auto data = data_with_asset("attachment bytes");
    auto fixture = BackupFixture::of(data, {{data.items[0].assets[0].relative_path, "attachment bytes"}});
    fixture.write(archive());
    auto profile = dir_ / "profile";
    std::filesystem::create_directories(profile);
    // Reports 1024 bytes free in TMPDIR and 2^40 bytes elsewhere. The asset has 16 bytes, so the
    // test relies on require_free_space wanting more room than the announced size.
    auto probe = [&](const std::filesystem::path& path) -> Result<std::uint64_t> {
        return path == temp() ? std::uint64_t{1024} : std::uint64_t{1} << 40;
    };
    auto opened = open_backup_archive(archive(), StagingOptions{profile, probe});
    ASSERT_TRUE(opened) << opened.error().joined();
    EXPECT_EQ(opened->staged.directory.path().parent_path(), profile);
    // Removes the staging directory from the profile, which is expected to be empty at the end.
    opened = Error("dropped");

    // Both places now report too little room, so the fallback is tried and turned down as well.
    auto full = [](const std::filesystem::path&) -> Result<std::uint64_t> { return std::uint64_t{1024}; };
    auto refused = open_backup_archive(archive(), StagingOptions{profile, full});
    ASSERT_FALSE(refused);
    // The outer message names the step; the lack of space is found in the chain below it.
    EXPECT_EQ(refused.error().message(), "create backup asset temp directory");
    EXPECT_TRUE(refused.error().joined().find("not enough free disk space") != std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(profile));
    EXPECT_TRUE(temp_is_empty());
}

}  // namespace
}  // namespace marlinde::backup
