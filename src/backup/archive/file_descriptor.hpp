#pragma once
// An owned POSIX file descriptor, closed when dropped.
#include <filesystem>
#include <utility>

#include "core/error.hpp"

namespace marlinde::backup::archive {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; a failure of close itself is returned.
    Result<void> close();

private:
    int fd_ = -1;
};

// Opens an existing file read-only (links followed); the error is the system's text.
Result<FileDescriptor> open_for_reading(const std::filesystem::path& path);
// Reads exactly `size` bytes at `offset`, or fails ("unexpected end of file" when short).
Result<void> read_exact_at(int fd, void* out, std::size_t size, std::uint64_t offset);
// Size of the open file.
Result<std::uint64_t> file_size(int fd);

}  // namespace marlinde::backup::archive
