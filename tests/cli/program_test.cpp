// The program as a whole: exit statuses, which stream carries what, where the
// store is opened, and the error report's form.
#include <cstring>
#include <fstream>

#include "cli_run.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/testing/loaded_sonames.hpp"

namespace marlinde::cli_test {
namespace {

class CliProgramTest : public CliTest {};

TEST_F(CliProgramTest, ExitStatusAndStreamOfParserOutcomes) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool on_stdout;  // the text goes to stdout (else stderr)
        std::string in_text;
    };
    const std::vector<Case> cases{
        {{}, 2, false, "Linux fallback CLI for Marlinde capture and queue inspection"},
        {{"sync"}, 2, false, "run-once"},
        {{"space"}, 2, false, "archive"},
        {{"--help"}, 0, true, "Commands:"},
        {{"help", "qa", "local-stress"}, 0, true, "--items <ITEMS>"},
        {{"frobnicate"}, 2, false, "frobnicate"},
        {{"--version"}, 2, false, "--version"},
        {{"--db", db(), "list"}, 2, false, "--db"},
        {{"capture", "-1"}, 2, false, "-1"},
        {{"search", "--space", "Work"}, 2, false, "--query"},
        {{"search", "--query", "x", "--limit=-1"}, 2, false, "-1"},
        {{"list", "--db", db(), "--db", db()}, 2, false, "cannot be used multiple times"},
        {{"qa", "local-smoke"}, 2, false, "--db"},
        {{"profile", "snapshot"}, 2, false, "--to"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << shown;
        const std::string& text = c.on_stdout ? r.out : r.err;
        const std::string& empty = c.on_stdout ? r.err : r.out;
        EXPECT_NE(text.find(c.in_text), std::string::npos) << shown << "\n" << text;
        EXPECT_EQ(empty, "") << shown;
    }
    // Nothing was opened or created by any of them.
    EXPECT_FALSE(fs::exists(db()));
    EXPECT_TRUE(fs::is_empty(home()));
    EXPECT_TRUE(fs::is_empty(work()));
}

TEST_F(CliProgramTest, DbOptionCreatesItsDirectoriesAndReopens) {
    std::string nested = (root() / "a" / "b" / "c.sqlite").string();
    EXPECT_EQ(json({"list", "--db", nested}), nlohmann::ordered_json::array());
    EXPECT_EQ(testing::SqlProbe(fs::path(nested)).integer("pragma user_version"), 3);
    EXPECT_EQ(json({"list", "--db", nested}), nlohmann::ordered_json::array());
    EXPECT_EQ(run({"list", "--db", nested}).out, "[]\n");
}

TEST_F(CliProgramTest, StoreOpeningFailures) {
    std::ofstream(root() / "plain-file") << "x";
    EXPECT_EQ(fails({"list", "--db", (root() / "plain-file" / "db.sqlite").string()}),
              std::string("Error: ") + std::strerror(ENOTDIR) + "\n");
    fs::create_directories(root() / "a-directory");
    EXPECT_EQ(fails({"list", "--db", (root() / "a-directory").string()}),
              "Error: open sqlite database\n\nCaused by:\n    unable to open database file\n");
    std::ofstream(root() / "junk.sqlite") << std::string(8192, 'j');
    EXPECT_EQ(fails({"list", "--db", (root() / "junk.sqlite").string()}),
              "Error: enable sqlite WAL journal mode\n\nCaused by:\n    file is not a database\n");
}

TEST_F(CliProgramTest, WhichDatabaseIsOpened) {
    std::string env_db = (root() / "env.sqlite").string();
    std::string stable = (home() / ".local/share/marlinde/marlinde.sqlite").string();
    std::string beta = (home() / ".local/share/marlinde/profiles/beta/marlinde.sqlite").string();

    // --db wins over everything: neither variable is read.
    json({"capture", "--db", db(), "one"}, {{"MARLINDE_DB", env_db}, {"MARLINDE_PROFILE", "Not Valid"}});
    EXPECT_TRUE(fs::exists(db()));
    EXPECT_FALSE(fs::exists(env_db));
    // MARLINDE_DB wins over the profile.
    json({"capture", "two"}, {{"MARLINDE_DB", env_db}, {"MARLINDE_PROFILE", "Not Valid"}});
    EXPECT_TRUE(fs::exists(env_db));
    // Otherwise the profile's database below HOME.
    json({"capture", "three"});
    EXPECT_TRUE(fs::exists(stable));
    json({"capture", "four"}, {{"MARLINDE_PROFILE", "beta"}});
    EXPECT_TRUE(fs::exists(beta));
    EXPECT_EQ(json({"list"}, {{"MARLINDE_PROFILE", " beta "}}).at(0).at("body"), "four");

    EXPECT_EQ(fails({"list"}, {{"MARLINDE_PROFILE", "Beta"}}),
              "Error: invalid MARLINDE_PROFILE=\"Beta\"\n\nCaused by:\n"
              "    profile name must use lowercase letters, digits, and '-' only\n");
    EXPECT_EQ(fails({"list"}, {{"MARLINDE_DB", ""}}),
              "Error: MARLINDE_DB is set but empty; unset it or name a database file\n");
}

TEST_F(CliProgramTest, ClosedStandardOutputIsAFailure) {
    auto r = run(with_db({"capture", "written", "nowhere"}), {}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: write command output\n\nCaused by:\n    ")) << r.err;
    EXPECT_NE(r.err.find(std::strerror(EPIPE)), std::string::npos) << r.err;
}

TEST_F(CliProgramTest, SyncStatusCountsPendingEntries) {
    auto status = json(with_db({"sync", "status"}));
    EXPECT_EQ(status.dump(),
              R"({"enabled":false,"signedIn":false,"region":"global","userId":null,"accountEmail":null,)"
              R"("vaultId":null,"deviceId":null,"lastSyncAt":null,"pendingCount":0,"lastPulledServerSeq":0,)"
              R"("state":"signed_out","message":"Sign in to enable Cloud Sync"})");
    json(with_db({"capture", "pending", "item"}));
    EXPECT_EQ(json(with_db({"sync", "status"})).at("pendingCount"), 1);

    EXPECT_EQ(journal_ops(), std::vector<std::string>{"item.create"});
}

// The libraries only some commands need stay out of the program's start-up
// list (loading them at start cost more than a capture), and are loaded
// when a command calls into them: here ICU, for names outside ASCII.
TEST_F(CliProgramTest, OptionalLibrariesAreLoadedWhenACommandNeedsThem) {
    auto listed = run({"--help"}, {{"LD_TRACE_LOADED_OBJECTS", "1"}});
    ASSERT_EQ(listed.status, 0) << listed.err;
    ASSERT_NE(listed.out.find("libsqlite3"), std::string::npos) << listed.out;
    for (std::string library : {"libcurl", "libsecret", "libglib", "libgio", "libzip", "libcrypto", "libicuuc",
                                "libpng", "libjpeg", "libz.", "liblzma", "libzstd"})
        EXPECT_EQ(listed.out.find(library), std::string::npos) << library << " loads at start:\n" << listed.out;

    auto created = json(with_db({"space", "create", "\u00a0\u00c4pfel \u039f\u0394\u039f\u03a3\u3000"}));
    EXPECT_EQ(created.at("name"), "\u00c4pfel \u039f\u0394\u039f\u03a3");
    EXPECT_EQ(fails(with_db({"space", "create", "\u00e4PFEL \u03bf\u03b4\u03bf\u03c2"})),
              "Error: space name already exists\n");
}

// A library loaded on first use that cannot be loaded (an empty file of its
// name first on LD_LIBRARY_PATH) fails the commands that need it with an
// error naming the file at fault, and no other: captures go on, and digests
// go on without libcrypto (which libzip and libcurl need for themselves).
TEST_F(CliProgramTest, AnUnloadableLibraryFailsOnlyTheCommandsThatNeedIt) {
    const auto soname = [](std::string_view stem) {
        return marlinde::testing::soname_loaded_by(MARLINDE_EAGER_BINARY, stem);
    };
    const std::string zip = soname("libzip.so."), crypto = soname("libcrypto.so."), curl = soname("libcurl.so."),
                      secret = soname("libsecret-1.so.");
    for (const auto& name : {zip, crypto, curl, secret}) ASSERT_FALSE(name.empty());
    json(with_db({"capture", "kept", "before"}));
    const std::string archive = (root() / "made.marlinde.zip").string();
    json({"backup", "export", "--db", db(), "--output", archive});
    {
        auto store = open_local_store_at(db());
        ASSERT_TRUE(store && set_sync_account(*store, SyncAccount{"global", "user_1", std::nullopt}));
    }
    // Never reached: each pass below stops before its first request.
    const Env sync_backend{{"MARLINDE_SYNC_API_BASE_URL", "http://127.0.0.1:9"},
                           {"MARLINDE_SUPABASE_URL", "http://127.0.0.1:9"},
                           {"MARLINDE_SUPABASE_PUBLISHABLE_KEY", "key"}};
    const fs::path output = root() / "new.marlinde.zip";
    const std::vector<std::string> backup_export{"backup", "export", "--db", db(), "--output", output.string()};
    const std::vector<std::string> sync_pass{"sync", "run-once", "--db", db()};
    const struct {
        std::string unloadable;
        std::vector<std::pair<std::vector<std::string>, std::string>> failing;  // and the library that says so
    } cases[] = {
        {zip, {{backup_export, zip}}},
        {crypto, {{backup_export, zip}, {sync_pass, curl}}},
        {curl, {{sync_pass, curl}}},
        {secret, {{sync_pass, secret}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unloadable);
        const fs::path folder = root() / ("without-" + c.unloadable);
        fs::create_directories(folder);
        std::ofstream(folder / c.unloadable).close();
        Env env = sync_backend;
        env["LD_LIBRARY_PATH"] = folder.string();
        for (const auto& [args, library] : c.failing)
            EXPECT_EQ(fails(args, env),
                      "Error: cannot load " + library + ": " + (folder / c.unloadable).string() + ": file too short\n");
        EXPECT_FALSE(fs::exists(output));
        json(with_db({"capture", "captured", "without", c.unloadable}), env);
        // Every entry's digest is checked against the archive's checksums.
        EXPECT_EQ(json({"backup", "inspect", "--input", archive}, env).at("itemCount"), 1);
    }
    EXPECT_EQ(json(with_db({"list"})).size(), 5u);
}

}  // namespace
}  // namespace marlinde::cli_test
