/*
 * Tests the command-line grammar through its two stages, parse_arguments and then convert_to_cli,
 * without starting a process or running a command. The helper `run` joins the stages and flattens
 * their result into one struct, so that a table can check refusals and help texts while the other
 * tests read typed fields of the converted command. The cases pin down exit status, output stream,
 * defaults, number limits and the treatment of bytes that are not UTF-8.
 */
#include "bin/marlinde/grammar.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace marlinde::cli {
namespace {

// Splits on whitespace only, as no shell is involved: quotes have no effect, except that a word
// that is exactly '' becomes an empty argument. `capture --db ''` gives three words, the last one
// empty; an argument with spaces inside needs the vector form of `run`.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w == "''" ? "" : w);
    return words;
}

// Parses and converts; returns the status and, for a run, the Cli.
struct Run {
    int status;
    bool to_stdout;
    std::string text;
    std::optional<Cli> cli;
};

Run run(const std::vector<std::string>& args) {
    auto outcome = parse_arguments(args, "marlinde");
    if (!outcome.command) return {outcome.status, outcome.to_stdout, outcome.text, std::nullopt};
    auto converted = convert_to_cli(*outcome.command);
    // A conversion error carries only a message, so the status 2 and the error stream of a parser
    // failure are filled in here.
    if (auto* message = std::get_if<std::string>(&converted)) return {2, false, *message, std::nullopt};
    return {0, true, "", std::get<Cli>(converted)};
}
Run run(const std::string& line) { return run(split(line)); }

// The reference points into `r`. In `as<List>(run("list")).view` the temporary lives until the
// full expression ends, but a reference kept longer needs a named Run, as with `stress` below.
// `r.cli` must be set; a command of another type makes std::get throw, which fails the test.
template <class T>
const T& as(const Run& r) {
    return std::get<T>(r.cli->command);
}

TEST(CliGrammarTest, StatusAndStreamOfEveryRefusalAndHelp) {
    struct Case {
        std::string line;
        int status;
        bool to_stdout;
        std::string in_text;
    };
    // Several rows differ in one detail. `space` alone shows its usage with status 2, while `space
    // help` shows it with 0; in `search --help --bogus` help wins over the unknown option after
    // it. The limit 18446744073709551616 is 2^64, one more than std::uint64_t holds. The trailing
    // blank in `--limit= ` is dropped by `split`, which leaves `--limit=` with an empty value.
    const std::vector<Case> cases{
        {"", 2, false, "Linux fallback CLI for Marlinde capture and queue inspection"},
        {"--help", 0, true, "Usage: marlinde <COMMAND>"},
        {"-h", 0, true, "Commands:"},
        {"help", 0, true, "Usage: marlinde <COMMAND>"},
        {"help space create", 0, true, "Usage: marlinde space create [OPTIONS] [NAME]..."},
        {"space", 2, false, "Usage: marlinde space <COMMAND>"},
        {"sync", 2, false, "Usage: marlinde sync <COMMAND>"},
        {"space help", 0, true, "Usage: marlinde space <COMMAND>"},
        {"capture --help", 0, true, "--queue <QUEUE>"},
        {"search --help --bogus", 0, true, "--query <QUERY>"},
        {"bogus", 2, false, "unrecognized subcommand 'bogus'"},
        {"help bogus", 2, false, "unrecognized subcommand 'bogus'"},
        {"--version", 2, false, "unexpected argument '--version'"},
        {"--db x capture", 2, false, "unexpected argument '--db'"},
        {"search --space x", 2, false, "--query <QUERY>"},
        {"search --query q --limit ten", 2, false, "invalid value 'ten'"},
        {"search --query q --limit=-1", 2, false, "invalid value '-1'"},
        {"search --query q --limit 0x10", 2, false, "invalid value '0x10'"},
        {"search --query q --limit 18446744073709551616", 2, false, "invalid value '18446744073709551616'"},
        {"search --query q --limit= ", 2, false, "invalid value ''"},
        {"capture --db a --db b", 2, false, "cannot be used multiple times"},
        {"capture --db ''", 2, false, "a value is required for '--db <DB>'"},
        {"capture --db", 2, false, "a value is required for '--db <DB>'"},
        {"capture -1", 2, false, "unexpected argument '-1'"},
        {"capture -q x", 2, false, "unexpected argument '-q'"},
        {"capture --Queue x", 2, false, "unexpected argument '--Queue'"},
        {"capture --que x", 2, false, "unexpected argument '--que'"},
        {"Capture", 2, false, "unrecognized subcommand 'Capture'"},
        {"update", 2, false, "<ITEM_ID>"},
        {"list a b", 2, false, "unexpected argument 'b'"},
        {"profile snapshot", 2, false, "--to <TO>"},
        {"profile snapshot --to x --force=yes", 2, false, "unexpected value 'yes' for '--force'"},
        {"qa local-smoke", 2, false, "--db <DB>"},
        {"space list --include_archived", 2, false, "unexpected argument '--include_archived'"},
        {"backup inspect --db x --input y", 2, false, "unexpected argument '--db'"},
    };
    for (const auto& c : cases) {
        auto r = run(c.line);
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.to_stdout, c.to_stdout) << c.line;
        EXPECT_FALSE(r.cli) << c.line;
        EXPECT_NE(r.text.find(c.in_text), std::string::npos) << c.line << "\n" << r.text;
    }
}

TEST(CliGrammarTest, ParsedValuesAndDefaults) {
    {
        auto r = run("capture");
        ASSERT_TRUE(r.cli);
        EXPECT_TRUE(as<Capture>(r).text.empty());
        EXPECT_FALSE(as<Capture>(r).db);
    }
    {
        // After `--` even `-1` and `--db` are plain words, while `capture -1` without it is
        // refused in the table above.
        auto r = run(std::vector<std::string>{"capture", "--queue=questions", "--", "-1", "--db", "x"});
        ASSERT_TRUE(r.cli);
        EXPECT_EQ(as<Capture>(r).queue, "questions");
        EXPECT_EQ(as<Capture>(r).text, (Words{"-1", "--db", "x"}));
    }
    EXPECT_EQ(as<List>(run("list")).view, "inbox");
    {
        auto r = run("list trash --space Work");
        EXPECT_EQ(as<List>(r).view, "trash");
        EXPECT_EQ(as<List>(r).space, "Work");
    }
    // 010 is read as decimal ten, not octal eight, and a plus sign is accepted.
    for (std::string line : {"search --query q --limit 10", "search --query q --limit=10",
                             "search --query q --limit=+10", "search --limit 010 --query q"})
        EXPECT_EQ(as<Search>(run(line)).limit, 10u) << line;
    EXPECT_EQ(as<Search>(run("search --query q --limit 18446744073709551615")).limit, 18446744073709551615u);
    // An empty query is kept as a value, whereas an empty --db is refused as missing.
    EXPECT_EQ(as<Search>(run(std::vector<std::string>{"search", "--query", ""})).query, "");
    EXPECT_FALSE(as<Search>(run("search --query q")).limit);
    {
        auto r = run("qa local-stress --db x");
        // QaCommand is itself a variant, so a second std::get picks the subcommand.
        const auto& stress = std::get<QaLocalStress>(as<QaCommand>(r));
        EXPECT_EQ(stress.items, 5000u);
        EXPECT_EQ(stress.spaces, 100u);
        EXPECT_EQ(stress.db, Path("x"));
        EXPECT_EQ(std::get<QaLocalStress>(as<QaCommand>(run("qa local-stress --db x --items 10"))).items, 10u);
    }
    {
        auto r = run("profile snapshot --to work");
        const auto& snapshot = std::get<ProfileSnapshot>(as<ProfileCommand>(r));
        EXPECT_EQ(snapshot.from, "stable");
        EXPECT_EQ(snapshot.to, "work");
        EXPECT_FALSE(snapshot.force);
    }
    {
        auto r = run("update item_1");
        const auto& update = as<Update>(r);
        EXPECT_EQ(update.item_id, "item_1");
        EXPECT_TRUE(update.text.empty());
        EXPECT_FALSE(update.space);
        // The first positional becomes the id and the words after it the text; `--space S` takes
        // its value without adding to them.
        auto moved = run("update item_1 new body --space S");
        EXPECT_EQ(as<Update>(moved).text, (Words{"new", "body"}));
    }
    EXPECT_TRUE(std::get<SpaceList>(as<SpaceCommand>(run("space list --include-archived"))).include_archived);
    EXPECT_FALSE(std::get<BackupImport>(as<BackupCommand>(run("backup import --input a.zip"))).confirm_replace);
    EXPECT_EQ(std::get<SpaceCreate>(as<SpaceCommand>(run("space create --space-type t Deep Work"))).name,
              (Words{"Deep", "Work"}));
}

TEST(CliGrammarTest, TextMustBeUnicodeButPathsNeedNotBe) {
    // The byte 0xff occurs in no valid UTF-8 sequence, so one is enough to have the text refused.
    auto bad_text = run(std::vector<std::string>{"capture", "\xff"});
    EXPECT_EQ(bad_text.status, 2);
    EXPECT_NE(bad_text.text.find("invalid UTF-8"), std::string::npos);
    // The same byte passes in a path, since Linux file names are bytes with no fixed encoding.
    auto bad_path = run(std::vector<std::string>{"capture", "--db", "/tmp/\xff.sqlite", "x"});
    ASSERT_TRUE(bad_path.cli);
    EXPECT_EQ(as<Capture>(bad_path).db, Path("/tmp/\xff.sqlite"));
}

}  // namespace
}  // namespace marlinde::cli
