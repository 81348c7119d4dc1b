/*
 * Starts a program with posix_spawnp and polls for its end. The constructor sets up streams,
 * environment and process group; wait_for collects the exit status once and keeps it in `status_`,
 * which running() and stop() rely on. stop() asks the group to end, then forces it.
 */
#pragma once
// Test support: a program run as a child process in a process group of its
// own, with a chosen environment and its output streams written to files.
// Every wait has a time limit; the destructor ends the whole group.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/child_environment.hpp"
#include "desktop_services/testing/files.hpp"

namespace marlinde::testing {

class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, const Environment& env, std::filesystem::path out_file,
                 std::filesystem::path err_file, int extra_fd = -1)
            : out_file_(std::move(out_file)), err_file_(std::move(err_file)) {
        // The pointer arrays below point into these strings and into `argv`, so neither may change
        // before the spawn call. Both arrays need a null pointer at the end.
        std::vector<std::string> env_text = environment_with(env);
        std::vector<char*> args, envp;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        for (auto& entry : env_text) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child finds the extra descriptor as number 3, whatever its number is here.
        if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Zero makes the child's own pid the group id, which is what lets stop() signal the group
        // as -pid_.
        posix_spawnattr_setpgroup(&attributes, 0);
        const int spawned = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // posix_spawnp returns its error code directly. The destructor does not run after a throw
        // here, so the spawn objects are released first.
        if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    pid_t pid() const { return pid_; }

    // The exit status (or 128 + signal) once the child has ended within `limit`.
    std::optional<int> wait_for(std::chrono::milliseconds limit) {
        // A child can be reaped only once, so later calls must answer from the stored status.
        if (status_) return status_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The check comes before the deadline test, so a limit of zero still looks once.
        do {
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    // May reap the child as a side effect; the status is then kept for wait_for.
    bool running() { return !wait_for(std::chrono::milliseconds(0)); }

    // Ends the child and everything it started.
    void stop() {
        // Without a child, pid_ is -1 and -pid_ would be 1, the pid of another process.
        if (pid_ <= 0) return;
        if (!status_) {
            ::kill(-pid_, SIGTERM);
            // Gives the child five seconds to finish by itself before the forced kill, which is
            // waited on for up to five more.
            if (!wait_for(std::chrono::seconds(5))) {
                ::kill(-pid_, SIGKILL);
                (void)wait_for(std::chrono::seconds(5));
            }
        }
        ::kill(-pid_, SIGKILL);  // helpers the child left behind
    }

    // Reads the file afresh on each call, so while the child runs this is just what it has written
    // so far.
    std::string out() const { return read_text(out_file_); }
    std::string err() const { return read_text(err_file_); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_file_;
    std::filesystem::path err_file_;
};

}  // namespace marlinde::testing
