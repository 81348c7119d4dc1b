/*
 * Wraps the POSIX calls for reading, writing, renaming and removing files so that failures come
 * back as errors carrying the system's text. New content can be written to a temporary name beside
 * its target and then renamed over it, so that readers of the target see either the old file or
 * the new one. Since errno is overwritten by later calls, it is turned into an error or saved
 * before the next one.
 */
#include "core/assets/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/assets/path_components.hpp"
#include "core/ids.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

// A write may take only part of the data, so the loop continues from what was accepted. An empty
// view succeeds without a system call.
Result<void> write_all(int fd, ByteView bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno_error(errno);
        // Without this exit, a write that keeps returning zero would loop forever.
        if (n == 0) return Error("write accepted no bytes");
        written += static_cast<std::size_t>(n);
    }
    return ok();
}

}  // namespace

// Takes over the descriptor: the caller must not use or close it afterwards, whatever the result.
Result<void> write_all_and_close(int fd, ByteView bytes) {
    auto written = write_all(fd, bytes);
    int closed = ::close(fd);
    // The write error wins over a close error because it came first. A failing close still counts
    // as failure, since some file systems report a lost write only then.
    if (!written) return written;
    if (closed != 0) return errno_error(errno);
    return ok();
}

Error errno_error(int error_number) { return Error(std::strerror(error_number)); }

// A link at the final component makes the open fail instead of being written through. If a write
// fails midway, the file stays behind truncated or partly written.
Result<void> write_private_file(const std::filesystem::path& path, ByteView bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno_error(errno);
    return write_all_and_close(fd, bytes);
}

// A longer file is cut at max_bytes and still reported as success. A caller that must notice this
// can ask for one byte more than it accepts.
Result<Bytes> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    // Non-blocking so a FIFO put in a file's place cannot stall the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno_error(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // The close may overwrite errno, so the value is kept first.
        int saved = errno;
        ::close(fd);
        return errno_error(saved);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Error("not a regular file");
    }
    Bytes bytes;
    // Reserves no more than the caller's bound, however large the file claims to be. The size is
    // only a hint; the loop below goes by what is really read.
    auto expected = std::min<std::uint64_t>(max_bytes, static_cast<std::uint64_t>(info.st_size));
    bytes.reserve(static_cast<std::size_t>(expected));
    std::uint8_t chunk[64 * 1024];
    while (bytes.size() < max_bytes) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, max_bytes - bytes.size()));
        ssize_t n = ::read(fd, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            ::close(fd);
            return errno_error(saved);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

// Both paths must lie on the same file system, otherwise rename fails.
Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return errno_error(errno);
    return ok();
}

void remove_file_quietly(const std::filesystem::path& path) { (void)::unlink(path.c_str()); }

// For "cache/a.png" this gives "cache/.a.png.<uuid>.tmp". Staying in the same directory keeps the
// later rename on one file system, and the fresh UUID keeps parallel writers apart.
std::filesystem::path temporary_sibling(const std::filesystem::path& final_path, std::string_view fallback) {
    auto name = posix_file_name(final_path);
    std::string shown = name && is_valid_utf8(*name) ? *name : std::string(fallback);
    // make_id gives "tmp_" and a fresh hyphenated UUID; the UUID alone is wanted.
    std::string temp_name = "." + shown + "." + make_id("tmp").substr(4) + ".tmp";
    auto parent = posix_parent(final_path);
    return parent ? *parent / temp_name : std::filesystem::path(temp_name);
}

}  // namespace marlinde
