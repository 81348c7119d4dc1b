/*
 * Creates missing directories and empty files with owner-only modes, leaves what already exists
 * unchanged, and reports failures as errno text.
 */
#include "core/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace marlinde {
namespace {

Error errno_error() { return Error(std::strerror(errno)); }

}  // namespace

Result<void> create_private_directories(const std::filesystem::path& dir) {
    if (dir.empty()) return ok();
    std::vector<std::filesystem::path> missing;
    // Collects missing directories deepest first, up to the nearest existing one: for a/b/c with
    // only a present, a/b/c then a/b.
    for (auto at = dir; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return Error(std::strerror(ENOTDIR));
            break;
        }
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    // Reversed, because a parent must exist before its child. EEXIST is accepted: another process
    // may have created the directory since the stat.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return errno_error();
    return ok();
}

Result<void> create_private_file_if_missing(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return ok();
        return errno_error();
    }
    ::close(fd);
    return ok();
}

Result<void> create_private_file_through_links_if_missing(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return ok();
    // Without O_EXCL and O_NOFOLLOW, open follows a dangling link and creates its target.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return errno_error();
    ::close(fd);
    return ok();
}

}  // namespace marlinde
