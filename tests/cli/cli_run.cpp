/*
 * Starts the built binary with fork and execve, gathers both output streams through pipes and
 * turns the way it ended into a RunResult. run_marlinde does the process work for a given
 * environment and directory; CliTest::run supplies those of the test's temporary root, and json
 * and fails add what a successful or a refused command must look like. The fixture's constructor
 * makes the directories first, since the child changes into work() before it executes.
 */
#include "cli_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/testing/child_environment.hpp"

namespace marlinde::cli_test {
namespace {

// Does one read. End of file or a real error closes the descriptor and sets it to -1, which is how
// the caller's loop learns that the stream is finished; an interrupted read leaves it open for the
// next round.
void read_available(int& fd, std::string& into) {
    char buffer[65536];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
    }
}

// The parent's environment without the program's own variables, then `env`.
std::vector<std::string> child_environment(const Env& env) {
    return marlinde::testing::environment_with(env, [](std::string_view name) {
        return !name.starts_with("MARLINDE_") && name != "HOME" && name != "TMPDIR";
    });
}

}  // namespace

RunResult run_marlinde(const std::vector<std::string>& args, const Env& env, const fs::path& cwd, bool closed_stdout) {
    int out_pipe[2], err_pipe[2];
    // Tests start children from several threads. Without close-on-exec a sibling would inherit the
    // write ends and hold back the end of file; the copies made by dup2 do not carry the flag.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (closed_stdout) ::close(out_pipe[0]);

    std::vector<std::string> argv_text{MARLINDE_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Built before the fork: in a process with threads the child may not allocate memory. The
    // pointers below refer into these strings, which must stay unchanged until execve.
    auto env_text = child_environment(env);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        // 126 means the directory could not be entered, 127 that the binary did not start. _exit
        // leaves the parent's inherited stdio buffers unflushed.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    RunResult result;
    int out_fd = closed_stdout ? -1 : out_pipe[0];
    int err_fd = err_pipe[0];
    while (out_fd >= 0 || err_fd >= 0) {
        // Both pipes are watched together, or a child blocked on a full one would never finish the
        // other. poll skips a negative descriptor.
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll");
        }
        if (out_fd >= 0 && fds[0].revents) read_available(out_fd, result.out);
        if (err_fd >= 0 && fds[1].revents) read_available(err_fd, result.err);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A death by signal is reported as a shell does: SIGABRT, 6, gives 134.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CliTest::CliTest() {
    fs::create_directories(home());
    fs::create_directories(tmp());
    fs::create_directories(work());
}

RunResult CliTest::run(const std::vector<std::string>& args, const Env& extra, bool closed_stdout) const {
    Env env{{"HOME", home().string()}, {"TMPDIR", tmp().string()}};
    // `extra` wins over the defaults, so a test can replace HOME or, with nullopt, unset it.
    for (const auto& [name, value] : extra) env[name] = value;
    return run_marlinde(args, env, work(), closed_stdout);
}

nlohmann::ordered_json CliTest::json(const std::vector<std::string>& args, const Env& extra) const {
    auto r = run(args, extra);
    std::string shown = ::testing::PrintToString(args);
    EXPECT_EQ(r.status, 0) << shown << "\n" << r.err;
    EXPECT_EQ(r.err, "") << shown;
    EXPECT_TRUE(r.out.ends_with("\n")) << shown;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << shown << ": more than one line";
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << shown;
    // Without exceptions, bad output becomes a discarded value and the failure can show the text.
    auto parsed = nlohmann::ordered_json::parse(r.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << shown << ": " << r.out;
    // Compact: writing the parsed value back gives the same bytes.
    if (!parsed.is_discarded()) {
        EXPECT_EQ(parsed.dump() + "\n", r.out) << shown;
    }
    return parsed;
}

std::string CliTest::fails(const std::vector<std::string>& args, const Env& extra) const {
    auto r = run(args, extra);
    std::string shown = ::testing::PrintToString(args);
    EXPECT_EQ(r.status, 1) << shown << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "") << shown;
    return r.err;
}

std::vector<std::string> CliTest::with_db(std::vector<std::string> args) const {
    // The option belongs after the command's name (and its group's).
    std::size_t at = 1;
    if (!args.empty() && (args[0] == "space" || args[0] == "sync")) at = 2;
    // {"list"} becomes list --db <path>, {"space", "list"} becomes space list --db <path>. The
    // minimum keeps the position inside a shorter argument list.
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(std::min(at, args.size())), {"--db", db()});
    return args;
}

std::vector<std::string> CliTest::journal_ops() const {
    std::vector<std::string> ops;
    // The rowid settles the order of entries with the same time.
    for (auto& row : testing::SqlProbe(fs::path(db())).rows("select op_type from op_log order by created_at, rowid"))
        ops.push_back(row[0]);
    return ops;
}

}  // namespace marlinde::cli_test
