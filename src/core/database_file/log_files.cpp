/*
 * Renames the logs this process holds open to hidden names that carry its process id, and unlinks
 * them later. The id lets another process recognise leftovers whose owner has ended and remove
 * them.
 */
#include "core/database_file/log_files.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/log.hpp"
#include "core/log_targets.hpp"

namespace marlinde::database_file {
namespace {

constexpr std::string_view kSetAsidePrefix = ".marlinde-retired-";

// Whether one of this process's descriptors is open on the file: the
// descriptors' links in /proc name the open files themselves.
bool held_open_here(const struct stat& file) {
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (!descriptors) return false;
    bool held = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.') continue;
        struct stat info {};
        // Without AT_SYMLINK_NOFOLLOW the stat follows the /proc link to the open file itself, so
        // the match holds whatever name that file has now.
        if (::fstatat(::dirfd(descriptors), entry->d_name, &info, 0) == 0 && info.st_dev == file.st_dev &&
            info.st_ino == file.st_ino) {
            held = true;
            break;
        }
    }
    ::closedir(descriptors);
    return held;
}

// Signal 0 only tests for the process; EPERM means that it exists but belongs to another user, so
// its logs must stay.
bool is_running(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

// The owner's id in ".marlinde-retired-<pid>-<n>-<name>".
std::optional<pid_t> owner_of(std::string_view name) {
    if (!name.starts_with(kSetAsidePrefix)) return std::nullopt;
    name.remove_prefix(kSetAsidePrefix.size());
    pid_t pid = 0;
    std::size_t digits = 0;
    // Nine digits at most keep the sum within a 32-bit pid_t. A tenth digit then stands where the
    // "-" must be, and the name is rejected.
    for (; digits < name.size() && digits < 9 && name[digits] >= '0' && name[digits] <= '9'; ++digits)
        pid = pid * 10 + (name[digits] - '0');
    if (digits == 0 || digits >= name.size() || name[digits] != '-' || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

std::vector<std::filesystem::path> set_logs_aside(const FileIdentity& file) {
    static std::atomic<unsigned> count{0};
    std::vector<std::filesystem::path> aside;
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path log = file.resolved;
        log += suffix;
        struct stat info {};
        if (::stat(log.c_str(), &info) != 0 || !held_open_here(info)) continue;
        // The target stays in the log's own folder, as a rename cannot cross file systems. For
        // process 4242 the first log of a.sqlite becomes ".marlinde-retired-4242-0-a.sqlite-wal";
        // the counter keeps later names distinct.
        auto to = log.parent_path() /
                  fmt::format("{}{}-{}-{}", kSetAsidePrefix, ::getpid(), count++, log.filename().string());
        if (std::rename(log.c_str(), to.c_str()) == 0) {
            aside.push_back(std::move(to));
        } else {
            log_message(LogLevel::Error, kStorageLogTarget,
                        fmt::format("could not move {} out of the way: {}", log.string(), std::strerror(errno)));
        }
    }
    return aside;
}

void remove_set_aside_logs(const std::vector<std::filesystem::path>& logs) {
    for (const auto& log : logs) ::unlink(log.c_str());
}

void remove_logs_of_ended_processes(const std::filesystem::path& database) {
    std::error_code error;
    std::filesystem::directory_iterator entries(database.parent_path(), error);
    if (error) return;
    // Names are collected first, so that nothing is unlinked while the folder is still being read.
    // Only the owner's id decides, so leftovers of other databases in this folder go too.
    std::vector<std::filesystem::path> abandoned;
    for (const auto& entry : entries) {
        auto owner = owner_of(entry.path().filename().native());
        if (owner && !is_running(*owner)) abandoned.push_back(entry.path());
    }
    remove_set_aside_logs(abandoned);
}

}  // namespace marlinde::database_file
