/*
 * Wraps POSIX open, pread, fstat and close so that failures come back as Result errors carrying
 * the system's text. A FileDescriptor owns its number, with -1 meaning none, while the read and
 * size helpers borrow a plain int.
 */
#include "backup/archive/file_descriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace marlinde::backup::archive {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> FileDescriptor::close() {
    if (fd_ < 0) return ok();
    // The member is cleared before the system call, so even when close fails the destructor does
    // not close the same number again.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return Error(std::strerror(errno));
    return ok();
}

Result<FileDescriptor> open_for_reading(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error(std::strerror(errno));
    return FileDescriptor(fd);
}

Result<void> read_exact_at(int fd, void* out, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < size) {
        // pread leaves the file position alone, so readers sharing a descriptor don't disturb each
        // other; short reads just loop.
        ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error(std::strerror(errno));
        if (n == 0) return Error("unexpected end of file");
        done += static_cast<std::size_t>(n);
    }
    return ok();
}

Result<std::uint64_t> file_size(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return Error(std::strerror(errno));
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace marlinde::backup::archive
