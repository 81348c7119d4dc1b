#pragma once
// Runs the built `marlinde` binary as a child process with an environment of
// the test's choosing, and keeps what it wrote to each stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde::cli_test {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

using Env = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

// `closed_stdout`: standard output is a pipe whose reading end is already closed.
RunResult run_marlinde(const std::vector<std::string>& args, const Env& env, const fs::path& cwd,
                       bool closed_stdout = false);

// Each test gets <root>/home as HOME, <root>/tmp as TMPDIR and <root>/work as
// its working directory; no MARLINDE_* variable leaks in from outside.
class CliTest : public ::testing::Test {
protected:
    CliTest();

    RunResult run(const std::vector<std::string>& args, const Env& extra = {}, bool closed_stdout = false) const;
    // Expects success: status 0, nothing on standard error, one line on
    // standard output; returns that line parsed (members in written order).
    nlohmann::ordered_json json(const std::vector<std::string>& args, const Env& extra = {}) const;
    // Expects a failed command: status 1, nothing on standard output; returns
    // the error report.
    std::string fails(const std::vector<std::string>& args, const Env& extra = {}) const;

    // The store's database of the test, passed as --db to the commands.
    std::string db() const { return (root_.path() / "db.sqlite").string(); }
    std::vector<std::string> with_db(std::vector<std::string> args) const;
    const fs::path& root() const { return root_.path(); }
    fs::path home() const { return root_.path() / "home"; }
    fs::path tmp() const { return root_.path() / "tmp"; }
    fs::path work() const { return root_.path() / "work"; }

    // The journal's operation types, oldest first.
    std::vector<std::string> journal_ops() const;

private:
    testing::TempDir root_;
};

}  // namespace marlinde::cli_test
