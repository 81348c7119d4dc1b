/*
 * Names a process's tray icon folder and clears out those left by ended processes, reading the
 * process id back from the folder name.
 */
#include "desktop_shell/tray/tray_icon_folder.hpp"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "desktop_shell/app_config/app_config.hpp"

namespace marlinde::desktop_shell {

namespace fs = std::filesystem;

namespace {

std::string folder_prefix() { return std::string(kAppIdentifier) + "-tray-"; }

// The process id in a tray icon folder's name, or none for any other name.
std::optional<pid_t> folder_pid(const std::string& name) {
    const std::string prefix = folder_prefix();
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
    pid_t pid = 0;
    const char* end = name.data() + name.size();
    const auto [at, ec] = std::from_chars(name.data() + prefix.size(), end, pid);
    // Rejects trailing text such as "42x", and "-1", which from_chars accepts for a signed type;
    // kill would take zero or a negative id as a group of processes.
    if (ec != std::errc() || at != end || pid <= 0) return std::nullopt;
    return pid;
}

// Signal 0 only tests for existence. A process that may not be signalled gives EPERM and so counts
// as running.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

fs::path tray_icon_folder(const fs::path& runtime_directory, pid_t pid) {
    return runtime_directory / (folder_prefix() + std::to_string(pid));
}

void remove_stale_tray_icon_folders(const fs::path& runtime_directory) {
    // Collected first and removed afterwards, so the directory does not change while it is being
    // iterated.
    std::vector<fs::path> stale;
    std::error_code error;
    for (fs::directory_iterator it(runtime_directory, error), end; !error && it != end; it.increment(error)) {
        const auto pid = folder_pid(it->path().filename().string());
        std::error_code type_error;
        if (pid && it->symlink_status(type_error).type() == fs::file_type::directory && process_gone(*pid))
            stale.push_back(it->path());
    }
    for (const auto& folder : stale) fs::remove_all(folder, error);
}

}  // namespace marlinde::desktop_shell
