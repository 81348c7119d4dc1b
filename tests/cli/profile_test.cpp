// `profile snapshot` below a fake HOME: the databases the programs would use.
#include "cli_run.hpp"

#include <sys/stat.h>

namespace marlinde::cli_test {
namespace {

// Each test runs the program through json, run or fails, then checks its output and the files it
// leaves. Stable's database sits directly in the data folder and beta's below profiles/beta, so
// stable_db and beta_db give the source and destination a snapshot must report. A copy is judged
// by what the program itself then opens, since bodies lists a profile by setting MARLINDE_PROFILE.
// The refusal test needs a home that starts empty.
class CliProfileSnapshotTest : public CliTest {
protected:
    fs::path data_root() const { return home() / ".local/share/marlinde"; }
    std::string stable_db() const { return (data_root() / "marlinde.sqlite").string(); }
    std::string beta_db() const { return (data_root() / "profiles/beta/marlinde.sqlite").string(); }
    // Puts ';' after each body in list order, so two captures read "from stable;later;" and one
    // comparison covers count, order and text.
    std::string bodies(const std::string& profile) {
        std::string out;
        for (const auto& item : json({"list"}, {{"MARLINDE_PROFILE", profile}}))
            out += item.at("body").get<std::string>() + ";";
        return out;
    }
};

TEST_F(CliProfileSnapshotTest, CopiesStableToANewProfileThenNeedsForce) {
    json({"capture", "from", "stable"});
    auto result = run({"profile", "snapshot", "--to", "beta"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // An ordered_json keeps its keys as written here, so this also fixes destination before
    // source, the compact form and the single newline. No --from was given: stable is the default
    // source.
    EXPECT_EQ(result.out, nlohmann::ordered_json({{"destination", beta_db()}, {"source", stable_db()}}).dump() + "\n");
    EXPECT_EQ(bodies("beta"), "from stable;");

    // Stable now holds one item more than beta, which tells a refused snapshot from one that
    // overwrote beta all the same.
    json({"capture", "later"});
    EXPECT_EQ(fails({"profile", "snapshot", "--to", "beta"}),
              "Error: destination profile database already exists: " + beta_db() + "\n");
    EXPECT_EQ(bodies("beta"), "from stable;");
    // The blanks around the name are trimmed: the copy shows up in the profile that plain "beta"
    // opens.
    json({"profile", "snapshot", "--from", "stable", "--to", " beta ", "--force"});
    EXPECT_EQ(bodies("beta"), "from stable;later;");
    EXPECT_EQ(bodies("stable"), "from stable;later;");
}

TEST_F(CliProfileSnapshotTest, Refusals) {
    struct Case {
        std::vector<std::string> args;
        std::string report;
    };
    // Neither database exists here, so beta to beta also shows that the names are compared before
    // the source is looked for. The last case has valid names and fails only for want of stable's
    // database.
    const std::vector<Case> cases{
        {{"profile", "snapshot", "--from", "beta", "--to", "beta"},
         "Error: source and destination profiles must be different\n"},
        {{"profile", "snapshot", "--to", "Beta"},
         "Error: profile name must use lowercase letters, digits, and '-' only\n"},
        {{"profile", "snapshot", "--from=x-", "--to", "beta"}, "Error: profile name cannot start or end with '-'\n"},
        {{"profile", "snapshot", "--to", " "}, "Error: profile name cannot be empty\n"},
        {{"profile", "snapshot", "--to", "beta"},
         "Error: source profile database does not exist: " + stable_db() + "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(fails(c.args), c.report) << ::testing::PrintToString(c.args);
    // Not even the data folder may be made on the way to a refusal.
    EXPECT_TRUE(fs::is_empty(home()));
}

TEST_F(CliProfileSnapshotTest, WithoutHomeTheBaseIsTheWorkingDirectory) {
    json({"capture", "here"}, {{"HOME", std::nullopt}});
    EXPECT_TRUE(fs::exists(work() / ".local/share/marlinde/marlinde.sqlite"));
    auto copied = json({"profile", "snapshot", "--to", "dev"}, {{"HOME", std::nullopt}});
    // The reported paths keep their leading "./", so they are compared as text and not with paths
    // built from work().
    EXPECT_EQ(copied.at("source"), "./.local/share/marlinde/marlinde.sqlite");
    EXPECT_EQ(copied.at("destination"), "./.local/share/marlinde/profiles/dev/marlinde.sqlite");
    EXPECT_TRUE(fs::exists(work() / ".local/share/marlinde/profiles/dev/marlinde.sqlite"));
}

// A database named by a relative "file:" URI: no "./file:..." folder is made
// from the URI's text, and the file it names is private.
TEST_F(CliProfileSnapshotTest, UriDatabaseMakesNoFolderFromItsText) {
    fs::create_directories(work() / "data");
    json({"list", "--db", "file:data/notes.db"});
    EXPECT_FALSE(fs::exists(work() / "file:data"));
    struct stat info {};
    ASSERT_EQ(::stat((work() / "data/notes.db").c_str(), &info), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // With its folder absent the open fails, and the failure must not leave a "file:missing"
    // folder either.
    fails({"list", "--db", "file:missing/notes.db"});
    EXPECT_FALSE(fs::exists(work() / "file:missing"));
}

}  // namespace
}  // namespace marlinde::cli_test
