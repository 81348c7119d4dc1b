#pragma once
// Test support: the WebKit web processes of a program, found among the
// descendants of its process in /proc: their environment, and ending them the
// way a crash would.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace marlinde::testing {

// A /proc/<pid>/stat line, or "" once the process is gone (a stream would
// throw on the read that fails with ESRCH).
inline std::string proc_stat_text(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
}

// Every running WebKitWebProcess below `root`, sandboxed ones included.
inline std::vector<pid_t> web_processes_below(pid_t root) {
    // Each process's parent and name, from /proc/<pid>/stat: "pid (name) state ppid ...".
    std::multimap<pid_t, pid_t> children;
    std::map<pid_t, std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = proc_stat_text(it->path() / "stat");
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        const pid_t pid = std::stoi(name);
        children.emplace(parent, pid);
        // An ended process that is not reaped yet is not running.
        if (state != "Z") names[pid] = stat.substr(open + 1, close - open - 1);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t at = pending.back();
        pending.pop_back();
        for (auto [first, last] = children.equal_range(at); first != last; ++first) {
            pending.push_back(first->second);
            // The kernel keeps 15 characters of a name.
            if (names[first->second].starts_with("WebKitWebProces")) found.push_back(first->second);
        }
    }
    return found;
}

// Kills (SIGKILL) every running WebKitWebProcess below `root`; answers the ids it killed.
inline std::vector<pid_t> kill_web_processes_below(pid_t root) {
    std::vector<pid_t> killed;
    for (pid_t pid : web_processes_below(root))
        if (::kill(pid, SIGKILL) == 0) killed.push_back(pid);
    return killed;
}

// The value of `name` in the environment the process started with, or none.
inline std::optional<std::string> process_environment_value(pid_t pid, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string prefix = name + "=";
    for (std::string entry; std::getline(file, entry, '\0');)
        if (entry.starts_with(prefix)) return entry.substr(prefix.size());
    return std::nullopt;
}

}  // namespace marlinde::testing
