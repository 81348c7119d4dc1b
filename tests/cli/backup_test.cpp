// `backup export`, `backup inspect` and `backup import` as a user runs them.
#include "cli_run.hpp"

#include <fstream>

namespace marlinde::cli_test {
namespace {

using Json = nlohmann::ordered_json;

// The ordered JSON type keeps members as written, so comparing the result with a list checks their
// order as well.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items()) names.push_back(key);
    return names;
}

const std::vector<std::string> kSummaryKeys = {
    "formatVersion",      "schemaVersion", "exportedAt",       "appVersion",        "spaceCount",
    "archivedSpaceCount", "itemCount",     "deletedItemCount", "hasSqliteSnapshot", "plaintext"};

class CliBackupTest : public CliTest {};

TEST_F(CliBackupTest, ExportInspectAndImportIntoAnotherProfile) {
    json(with_db({"capture", "buy", "milk"}));
    json(with_db({"capture", "why?"}));
    // Nothing in the test makes work()/out, so the export has to create the directory too.
    auto exported = json({"backup", "export", "--db", db(), "--output", "out/backup.zip"});
    EXPECT_EQ(keys(exported), (std::vector<std::string>{"outputPath", "summary"}));
    EXPECT_EQ(exported.at("outputPath"), "out/backup.zip");  // as typed, relative to the working directory
    EXPECT_EQ(keys(exported.at("summary")), kSummaryKeys);
    EXPECT_EQ(exported.at("summary").at("itemCount"), 2);
    EXPECT_TRUE(fs::exists(work() / "out" / "backup.zip"));

    // Inspection opens no store: nothing is created where MARLINDE_DB points.
    auto elsewhere = root() / "never" / "db.sqlite";
    auto inspected = json({"backup", "inspect", "--input", "out/backup.zip"}, {{"MARLINDE_DB", elsewhere.string()}});
    EXPECT_EQ(inspected, exported.at("summary"));
    // Checks the directory and not just the file: neither may appear.
    EXPECT_FALSE(fs::exists(elsewhere.parent_path()));

    auto other = (root() / "other" / "db.sqlite").string();
    EXPECT_EQ(fails({"backup", "import", "--db", other, "--input", "out/backup.zip"}),
              "Error: backup import requires --confirm-replace\n");
    EXPECT_TRUE(fs::exists(other));  // opened (and created) all the same
    // The target is named by MARLINDE_DB this time, where the refused attempt used --db.
    auto imported =
        json({"backup", "import", "--input", "out/backup.zip", "--confirm-replace"}, {{"MARLINDE_DB", other}});
    EXPECT_EQ(keys(imported), (std::vector<std::string>{"inputPath", "rollbackPath", "summary"}));
    EXPECT_EQ(imported.at("inputPath"), "out/backup.zip");
    // Only the start of the path is compared; the rollback lies beside the replaced database.
    EXPECT_TRUE(
        imported.at("rollbackPath").get<std::string>().starts_with((root() / "other" / "marlinde.rollback-").string()));
    EXPECT_EQ(imported.at("summary"), exported.at("summary"));
    // The whole JSON arrays are compared, so ids, times and order must have come across with the
    // bodies.
    auto list = json({"list", "--db", other});
    EXPECT_EQ(list, json(with_db({"list"})));
    auto status = json({"sync", "status", "--db", other});
    EXPECT_EQ(status.at("state"), "signed_out");
    EXPECT_EQ(status.at("message"), "Cloud Sync was disconnected after backup import.");
}

// The outermost message is the backup's own; the causes below it say why.
TEST_F(CliBackupTest, FailuresPrintTheBackupMessageWithItsCauses) {
    json(with_db({"capture", "x"}));
    // Output and source are the same file here; writing the archive there would overwrite the
    // store being exported.
    EXPECT_EQ(fails({"backup", "export", "--db", db(), "--output", db()}),
              "Error: backup output path must not be the active Marlinde database\n");
    EXPECT_EQ(fails({"backup", "inspect", "--input", "missing.zip"}),
              "Error: open backup archive missing.zip\n\nCaused by:\n    No such file or directory\n");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the child reads it.
    std::ofstream(work() / "not.zip") << "not a zip";
    const std::string not_zip =
        "Error: open backup zip\n\nCaused by:\n    not a zip archive: end of central directory not found\n";
    EXPECT_EQ(fails({"backup", "inspect", "--input", "not.zip"}), not_zip);
    // With the confirmation given, the bad archive is what stops the import, with the same text as
    // an inspection.
    EXPECT_EQ(fails({"backup", "import", "--db", db(), "--input", "not.zip", "--confirm-replace"}), not_zip);
    // The one capture survives both the refused export and the failed import.
    EXPECT_EQ(json(with_db({"list"})).size(), 1u);
}

}  // namespace
}  // namespace marlinde::cli_test
