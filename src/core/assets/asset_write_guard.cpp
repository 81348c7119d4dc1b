/*
 * Makes writers of attachment files take turns, with a mutex between threads and a file lock
 * between processes. The mutex is taken first, and the returned guard owns both. Its destructor
 * gives up the file lock before the mutex member is released.
 */
#include "core/assets/asset_write_guard.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/assets/asset_layout.hpp"
#include "core/assets/file_io.hpp"
#include "core/database_file/file_identity.hpp"
#include "core/store.hpp"

namespace marlinde {
namespace {

// One mutex serves all databases, so a thread that holds a guard must not ask for a second one.
std::mutex& process_asset_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// The -1 keeps the moved-from guard from closing the descriptor.
AssetWriteGuard::AssetWriteGuard(AssetWriteGuard&& other) noexcept
        : process_lock_(std::move(other.process_lock_)), lock_fd_(std::exchange(other.lock_fd_, -1)) {}

AssetWriteGuard::~AssetWriteGuard() {
    if (lock_fd_ >= 0) {
        (void)::flock(lock_fd_, LOCK_UN);
        ::close(lock_fd_);
    }
}

std::filesystem::path asset_lock_file_path(const std::filesystem::path& database_path) {
    std::filesystem::path lock = database_path;
    lock += ".asset-lock";
    return lock;
}

Result<AssetWriteGuard> acquire_asset_write_guard(const std::filesystem::path& database_path) {
    std::unique_lock process_lock(process_asset_mutex());
    if (database_file::is_special_database_path(database_path)) return AssetWriteGuard(std::move(process_lock), -1);
    auto lock_path = asset_lock_file_path(database_path);
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Error("open asset lock file " + lock_path.string(), errno_error(errno));
    // A signal can interrupt the wait, which then starts again.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // Saved because close may overwrite errno.
        int saved = errno;
        ::close(fd);
        return Error("lock asset lock file " + lock_path.string(), errno_error(saved));
    }
    return AssetWriteGuard(std::move(process_lock), fd);
}

Result<AssetWriteGuard> acquire_asset_write_guard(const LocalStore& store) {
    if (!store.database_path()) return Error(std::string(kFileBackedProfileRequired));
    return acquire_asset_write_guard(*store.database_path());
}

}  // namespace marlinde
