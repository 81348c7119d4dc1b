// The backend's program, run as its own process the way scripts and browser
// tests run it: what it prints, that the control routes reach it, and that it
// goes away when its standard input closes or it is told to stop.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/testing/child_environment.hpp"
#include "sync_backend/testing/http_client.hpp"

namespace marlinde::sync_backend {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs the server as a child process and owns its pid and the parent's three pipe ends. Output is
// buffered in out_ between reads, and the exit status is kept once the child has been reaped.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args, const char* secret = nullptr) {
        int in[2], out[2], err[2];
        // Close-on-exec leaves the child only the copies dup2 makes. If it inherited the write end
        // of its own input, closing ours would never give it end of file and it would not stop.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
        args.insert(args.begin(), MARLINDE_SYNC_BACKEND_SERVER);
        // The pointers lead into the strings of `args`, so they are gathered after the insert,
        // which may move those strings. Both arrays are ready before fork, leaving the child
        // nothing to allocate.
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text = marlinde::testing::environment_with(
            {{"MARLINDE_SYNC_BACKEND_CONTROL_SECRET", secret ? std::optional<std::string>(secret) : std::nullopt}});
        std::vector<char*> envp;
        for (std::string& entry : env_text) envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    // Closing the input is the ordinary request to stop; SIGKILL follows only after 60 seconds.
    // The last wait reaps the killed child. A status already held skips all this, as the pid is
    // then no longer ours.
    ~ServerProcess() {
        close_stdin();
        if (!status_ && !wait_exit(60s)) {
            ::kill(pid_, SIGKILL);
            wait_exit(60s);
        }
        ::close(stdout_);
        ::close(stderr_);
    }

    // The next line of standard output, or nothing within `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = 60s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            // The buffer is searched before polling because one read can bring several lines. With
            // "a\nb\n" buffered, this call returns "a" and the next returns "b" without touching
            // the pipe.
            if (auto end = out_.find('\n'); end != std::string::npos) {
                std::string line = out_.substr(0, end);
                out_.erase(0, end + 1);
                return line;
            }
            // Worked out again on each pass, so output arriving in pieces cannot stretch the wait
            // beyond `limit`.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd{stdout_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buffer[4096];
            ssize_t n = ::read(stdout_, buffer, sizeof buffer);
            // End of output also gives nothing, even if an unfinished line is still in the buffer.
            if (n <= 0) return std::nullopt;
            out_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Reads until every write end of the pipe is closed, so it blocks while the server runs; call
    // it after wait_exit.
    std::string read_stderr() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(stderr_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    // May be called twice: the -1 keeps the destructor from closing a descriptor number that has
    // since been reused.
    void close_stdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    void signal(int number) { ::kill(pid_, number); }
    // The exit status, once the process has ended within `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // A child can be reaped only once, so later calls answer from status_ instead of calling
        // waitpid again.
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // A death by signal is told apart from an ordinary exit: SIGTERM, number 15, gives
                // 143, so a server that merely died of it fails a check for 0.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string out_;
    std::optional<int> status_;
};

int port_of(const std::string& base_url) { return std::stoi(base_url.substr(base_url.rfind(':') + 1)); }

TEST(ServerProgram, PrintsWhereItListensAndStopsWhenItsInputCloses) {
    // The blanks and newline around the secret must be trimmed, as the start line below is
    // expected to show it bare.
    ServerProcess server({"--page-size", "1"}, "  program-secret \n");
    auto base_url = server.read_line();
    ASSERT_TRUE(base_url);
    ASSERT_TRUE(base_url->starts_with("http://127.0.0.1:")) << *base_url;
    auto start = server.read_line();
    ASSERT_TRUE(start);
    json settings = json::parse(*start);
    EXPECT_EQ(settings, (json{{"apiBaseUrl", *base_url + "/functions/v1"},
                              {"supabaseUrl", *base_url},
                              {"clientKey", "marlinde-test-client-key"},
                              {"controlSecret", "program-secret"},
                              {"controlPrefix", "/_control"}}));

    testing::HttpClient http(port_of(*base_url));
    EXPECT_EQ(http.control("POST", "/users", {{"email", "a@example.test"}, {"password", "secret-1"}}, "wrong").status,
              403);
    EXPECT_EQ(http.control("POST", "/users", {{"email", "a@example.test"}, {"password", "secret-1"}}, "program-secret")
                  .status,
              200);
    json session = http.auth("token?grant_type=password", {{"email", "a@example.test"}, {"password", "secret-1"}},
                             "marlinde-test-client-key")
                       .json();
    json boot = http.sync("sync-bootstrap", {{"userId", session["user"]["id"]}, {"deviceId", nullptr}},
                          session["access_token"].get<std::string>())
                    .json();
    EXPECT_EQ(boot["latestServerSeq"], 0);

    server.close_stdin();
    EXPECT_EQ(server.wait_exit(60s), 0);
    EXPECT_EQ(http.get("/_control/requests").status, 0);  // nothing listens any more
}

TEST(ServerProgram, StopsOnSigtermAndMakesASecretWhenNoneIsGiven) {
    ServerProcess server({"--client-key", "key-2", "--signup-requires-confirmation"});
    ASSERT_TRUE(server.read_line());
    auto start = server.read_line();
    ASSERT_TRUE(start);
    json settings = json::parse(*start);
    EXPECT_EQ(settings["clientKey"], "key-2");
    EXPECT_EQ(settings["controlSecret"].get<std::string>().size(), 64u);

    // Standard input is still open here, so the signal alone must bring about the exit with status
    // 0.
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait_exit(60s), 0);
}

TEST(ServerProgram, RefusesABadCommandLine) {
    // The first element names its type so that the type of the whole list can be deduced from it.
    for (std::vector<std::string> args : {std::vector<std::string>{"--page-size", "0"},
                                          {"--page-size", "x"},
                                          {"--first-server-seq", "0"},
                                          {"--bogus", "1"},
                                          {"--client-key"}}) {
        ServerProcess server(args);
        // A refusal prints nothing on standard output. The pipe reaches its end when the process
        // exits, so this normally returns well before the 5 seconds are up.
        EXPECT_FALSE(server.read_line(5s)) << args[0];
        auto status = server.wait_exit(60s);
        // Status 2 comes from the option parser. A first sequence of 0 is an integer the parser
        // accepts, so that refusal comes from starting the backend, with status 1.
        EXPECT_TRUE(status == 1 || status == 2) << args[0];
        EXPECT_NE(server.read_stderr().find("marlinde_sync_backend_server: "), std::string::npos) << args[0];
    }
}

}  // namespace
}  // namespace marlinde::sync_backend
