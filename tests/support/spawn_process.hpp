#pragma once
// Test and benchmark support: starts a program with an argument list and an
// environment, its standard output (and optionally standard error) sent to
// /dev/null, and returns its process id for waitpid, wait4 or kill.
#include <fcntl.h>
#include <spawn.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace marlinde::test_support {

inline pid_t spawn_process(std::vector<std::string> args, std::vector<std::string> env, bool quiet_stderr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet_stderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

}  // namespace marlinde::test_support
