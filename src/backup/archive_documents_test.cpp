/*
 * Pins the text, the error messages and the order of checks for the documents of a backup archive:
 * manifest, data document, import summary and checksum file. Sample values from the zip fixture
 * are turned into text or changed at one spot, then fed to the function under test. The table
 * tests share a convention: an empty or null expected message means the input must be accepted,
 * otherwise the error must contain, equal or begin with it. Expected strings are literals, so a
 * change of wording or layout in the production code fails here.
 */
#include "backup/archive_documents.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "backup/checksums.hpp"
#include "backup/summary.hpp"
#include "backup/testing/zip_fixture.hpp"

namespace marlinde::backup {
namespace {

TEST(BackupManifest, WritesThePrettyLayoutAndReadsItBack) {
    auto manifest = testing::sample_manifest(testing::sample_backup_data({}));
    // The file list is emptied so that the literal below depends on the fixed sample values alone.
    manifest.files = {};
    std::string text = serialize_backup_manifest(manifest);
    EXPECT_EQ(text,
              "{\n  \"format\": \"marlinde-backup\",\n  \"formatVersion\": 1,\n"
              "  \"createdAt\": \"2026-03-09T10:00:00+00:00\",\n  \"appVersion\": \"0.3.0\",\n"
              "  \"dataPath\": \"data/marlinde.json\",\n  \"sqlitePath\": \"data/marlinde.sqlite\",\n"
              "  \"assetsRoot\": \"assets/\",\n  \"notesRoot\": \"notes/\",\n  \"files\": [],\n"
              "  \"counts\": {\n    \"spaces\": 1,\n    \"archivedSpaces\": 0,\n    \"items\": 0,\n"
              "    \"deletedItems\": 0\n  },\n  \"plaintext\": true\n}");
    // Reading the text back and comparing whole manifests catches a member that is written but not
    // read, which the literal alone would miss.
    auto read = deserialize_backup_manifest(text);
    ASSERT_TRUE(read) << read.error().joined();
    EXPECT_EQ(*read, manifest);
}

TEST(BackupManifest, DecodingNamesTheFaultyMember) {
    auto text = serialize_backup_manifest(testing::sample_manifest(testing::sample_backup_data()));
    // Swaps the first occurrence of a snippet in a fresh copy, so the cases do not build on each
    // other. The snippet must occur in the text: otherwise find returns npos and replace throws
    // std::out_of_range.
    auto replace = [&](const std::string& from, const std::string& to) {
        auto copy = text;
        copy.replace(copy.find(from), from.size(), to);
        return copy;
    };
    struct Case {
        std::string text;
        std::string fragment;  // empty: decodes
    } cases[] = {
        {replace("  \"appVersion\": \"0.3.0\",\n", ""), "appVersion"},
        {replace("\"formatVersion\": 1", "\"formatVersion\": 4294967296"), "expected u32 at line 3"},
        {replace("\"formatVersion\": 1", "\"formatVersion\": -1"), "expected u32 at line 3"},
        {replace("\"formatVersion\": 1", "\"formatVersion\": 1.5"), "expected u32 at line 3"},
        {replace("\"plaintext\": true", "\"plaintext\": true, \"plaintext\": true"), "plaintext"},
        {replace("\"plaintext\": true", "\"plaintext\": true, \"extra\": [1]"), ""},
        {text + " x", "trailing"},
        {text + " \n", ""},
    };
    for (const auto& c : cases) {
        auto read = deserialize_backup_manifest(c.text);
        if (c.fragment.empty()) {
            EXPECT_TRUE(read) << c.text;
            continue;
        }
        // Ends the test if the text decodes after all, because the next line needs an error to
        // read.
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.error().joined().find(c.fragment), std::string::npos) << read.error().joined();
    }
}

TEST(BackupManifest, ChecksInTheirOrder) {
    auto base = testing::sample_manifest(testing::sample_backup_data());
    struct Case {
        // Alters a copy of a valid manifest; a case may break several members to show which check
        // runs first.
        std::function<void(BackupArchiveManifest&)> change;
        const char* message;  // null: passes
    } cases[] = {
        {[](auto& m) { m.format = "Marlinde-backup"; }, "backup archive has unsupported format: Marlinde-backup"},
        {[](auto& m) { m.format_version = 0; }, "backup archive format version is invalid"},
        {[](auto& m) { m.format_version = 2; }, "backup archive format version 2 requires a newer Marlinde client"},
        {[](auto& m) {
             // With both members wrong the data path is reported, so its check has to come before
             // the one for plaintext.
             m.data_path = "data/x.json";
             m.plaintext = false;
         },
         "backup manifest points to unexpected data path"},
        {[](auto& m) { m.sqlite_path = "x"; }, "backup manifest points to unexpected sqlite path"},
        {[](auto& m) { m.plaintext = false; }, "encrypted Marlinde backup archives are not supported by this client"},
        {[](auto& m) {
             // Validation does not look at the file list, the counts or the assets root, so odd
             // values there still pass.
             m.files = {"nothing"};
             m.counts.items = 99;
             m.assets_root = "x";
         },
         nullptr},
    };
    for (const auto& c : cases) {
        auto manifest = base;
        c.change(manifest);
        auto checked = validate_backup_manifest(manifest);
        if (!c.message) {
            EXPECT_TRUE(checked) << checked.error().message();
            continue;
        }
        ASSERT_FALSE(checked) << c.message;
        EXPECT_EQ(checked.error().message(), c.message);
    }
}

TEST(BackupDataDocument, SpaceTypesMayBeAbsentItemsMayNot) {
    auto data = testing::sample_backup_data();
    auto text = serialize_backup_data(data);
    EXPECT_NE(text.find("\"spaceTypes\": [],"), std::string::npos);
    auto without_types = text;
    // 20 is the length of the removed line: two blanks, 12 characters of quoted name, colon,
    // blank, two brackets, comma and line break. Another count would leave broken JSON.
    without_types.erase(without_types.find("  \"spaceTypes\": [],\n"), 20);
    auto read = deserialize_backup_data(without_types);
    ASSERT_TRUE(read) << read.error().joined();
    // An absent spaceTypes reads as the empty list, so the result equals the original data.
    EXPECT_EQ(*read, data);
    // Cuts before the comma that leads to items and closes the object again. The JSON stays well
    // formed, so the refusal is about the missing member and not about syntax.
    auto without_items = text.substr(0, text.find(",\n  \"items\"")) + "\n}";
    auto refused = deserialize_backup_data(without_items);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().joined().find("items"), std::string::npos);
}

TEST(BackupSummary, CountsComeFromTheDataDocumentNotTheManifest) {
    auto data = testing::sample_backup_data({"a", "b", "c"});
    // A deleted item still counts as an item, giving 3 items with 1 deleted. The archived space
    // below joins the sample space in the same way: 2 spaces, 1 archived.
    data.items[1].status = ItemStatus::Deleted;
    data.spaces.push_back(Space{"space_x", "X", "space_type_other", SpaceStatus::Archived, false, "t", "t", "t"});
    auto manifest = testing::sample_manifest(data);
    // Zeroed counts would show up in the output if the summary took them from the manifest.
    manifest.counts = {};
    std::string out;
    serialize_backup_import_result({"in.zip", "r.sqlite", summarize_backup_archive(manifest, data, true)}, out);
    EXPECT_EQ(out,
              "{\"inputPath\":\"in.zip\",\"rollbackPath\":\"r.sqlite\",\"summary\":{\"formatVersion\":1,"
              "\"schemaVersion\":3,\"exportedAt\":\"2026-03-09T10:00:00+00:00\",\"appVersion\":\"0.3.0\","
              "\"spaceCount\":2,\"archivedSpaceCount\":1,\"itemCount\":3,\"deletedItemCount\":1,"
              "\"hasSqliteSnapshot\":true,\"plaintext\":true}}");
}

TEST(BackupChecksums, VerificationRules) {
    const std::string a(64, 'a'), b(64, 'b');
    // checksums.sha256 has a digest here but no line in lf, which still verifies: the checksum
    // file need not list itself.
    EntryDigests digests{{"x", a}, {"y", b}, {"checksums.sha256", a}};
    const std::string lf = a + "  x\n" + b + "  y\n";
    // Expected messages are prefixes: with an empty file both x and y lack a line, and the case
    // leaves open which one is named. Lines may end in LF or CRLF, blank lines are skipped and the
    // last line needs no line break. Capital B digits do not match the lower-case digest.
    struct Case {
        std::string file;
        const char* message;  // null: verifies
    } cases[] = {
        {lf, nullptr},
        {a + "  x\r\n\r\n   \n" + b + "  y", nullptr},
        {a + "  x\n" + a + "  y\n" + b + "  y\n", nullptr},  // the last line for a path wins
        {a + "  x\n", "backup checksum missing entry for y"},
        {a + "  x\n" + std::string(64, 'B') + "  y\n", "backup checksum mismatch for y"},
        {lf + a + "  z\n", "backup checksum references missing entry z"},
        {a + "   x\n" + b + "  y\n", "backup checksum missing entry for x"},  // records " x"
        {lf + "one blank only\n", "invalid checksum line: one blank only"},
        {"", "backup checksum missing entry for "},
        {lf + "\xff\n", "decode backup checksum file"},
    };
    for (const auto& c : cases) {
        auto verified = verify_backup_checksums(digests, c.file);
        if (!c.message) {
            EXPECT_TRUE(verified) << c.file << verified.error().joined();
            continue;
        }
        ASSERT_FALSE(verified) << c.file;
        EXPECT_TRUE(verified.error().message().starts_with(c.message)) << verified.error().message();
    }
}

}  // namespace
}  // namespace marlinde::backup
