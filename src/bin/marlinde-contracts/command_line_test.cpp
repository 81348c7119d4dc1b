/*
 * Tests the command line in two ways: in process, through run_contracts with string streams, and
 * as the built executable, started with its two output streams sent to files. The in-process tests
 * cover the choice of subcommand and the usage errors. The program test covers what they cannot
 * reach, the passing on of arguments, exit status and streams by main. Both ways fill the same
 * Outcome.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "command_declaration_export.hpp"
#include "core/testing/temp_dir.hpp"
#include "testing/test_support.hpp"

extern char** environ;

namespace marlinde::contracts {
namespace {

// The status starts at -1, which run_contracts does not return, so a program that never started or
// was ended by a signal cannot pass for one that exited.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Puts the program name in front, because run_contracts reads the subcommand from args[1]; the
// cases then list only what a user would type.
Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), "marlinde-contracts");
    std::ostringstream out, err;
    Outcome outcome;
    outcome.status = run_contracts(args, out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

const std::string kUsageLine = std::string(kUsage) + "\n";
const std::string kSignaturesUsageLine = std::string(kSignaturesUsage) + "\n";

// An absent subcommand and an empty one end the same way, since run_contracts reads both as an
// empty view. The near misses show that neither a difference in case nor a shared prefix is
// accepted.
TEST(ContractsCommandLine, RefusedCommandLinesPrintTheirUsageAndExitTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases{
        {{}, kUsageLine},
        {{"EXPORT-TYPES"}, kUsageLine},
        {{"export-type"}, kUsageLine},
        {{"export-types-now"}, kUsageLine},
        {{"--help"}, kUsageLine},
        {{""}, kUsageLine},
        {{"export-command-signatures"}, kSignaturesUsageLine},
    };
    for (const auto& c : cases) {
        const auto outcome = run(c.args);
        EXPECT_EQ(outcome.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(outcome.out, "") << ::testing::PrintToString(c.args);
        EXPECT_EQ(outcome.err, c.err) << ::testing::PrintToString(c.args);
    }
}

TEST(ContractsCommandLine, ExportsIgnoreFurtherArgumentsAndExitZero) {
    struct Case {
        std::string subcommand;
        std::string expected_out;
    };
    // The declarations case takes its expected text from the same function that run_contracts
    // calls, so it checks only the routing and the final line feed; the other two compare with
    // golden files.
    const std::vector<Case> cases{
        {"export-types", testing::read_file(testing::fixture_path("export_types.golden.ts"))},
        {"export-local-migrations", testing::read_file(testing::fixture_path("local_migrations.golden.json"))},
        {"export-command-declarations", export_command_declarations() + "\n"},
    };
    for (const auto& c : cases) {
        for (const auto& args : std::vector<std::vector<std::string>>{{c.subcommand}, {c.subcommand, "x", "--help"}}) {
            const auto outcome = run(args);
            EXPECT_EQ(outcome.status, 0) << c.subcommand;
            EXPECT_EQ(outcome.out, c.expected_out) << c.subcommand;
            EXPECT_EQ(outcome.err, "") << c.subcommand;
        }
    }
}

TEST(ContractsCommandLine, TheFirstArgumentAfterTheSubcommandIsThePath) {
    // Were the path list to start one place later, it would be empty here and the run would end
    // with status 2.
    const auto outcome = run({"export-command-signatures", testing::fixture_path("bare_command_attribute.cpp")});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("\"command\": \"real\""), std::string::npos) << outcome.out;
}

// The real program: statuses and streams as the build sees them.
Outcome run_program(const std::vector<std::string>& args) {
    marlinde::testing::TempDir tmp;
    const std::string out_path = (tmp / "out").string(), err_path = (tmp / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both files are opened in the child, on descriptors 1 and 2, so the test's own streams stay
    // as they are.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_text{MARLINDE_CONTRACTS_EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of argv_text, which must not change or grow until the
    // spawn is done. The null pointer added after them marks the end of the list.
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int wait_status = 0;
        ::waitpid(pid, &wait_status, 0);
        outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after waitpid, when the child has written everything.
    outcome.out = testing::read_file(out_path);
    outcome.err = testing::read_file(err_path);
    return outcome;
}

TEST(ContractsProgram, ExitStatusesAndStreams) {
    const auto usage = run_program({});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, kUsageLine);

    const auto migrations = run_program({"export-local-migrations"});
    EXPECT_EQ(migrations.status, 0);
    EXPECT_EQ(migrations.out, testing::read_file(testing::fixture_path("local_migrations.golden.json")));
    EXPECT_EQ(migrations.err, "");

    const std::string missing = testing::fixture_path("missing.cpp");
    // The first file scans without error, so the empty output shows that nothing is printed before
    // the last path has succeeded.
    const auto failed =
        run_program({"export-command-signatures", testing::fixture_path("marker_with_arguments.cpp"), missing});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "failed to read " + missing + ": No such file or directory\n");
}

}  // namespace
}  // namespace marlinde::contracts
