#include "desktop_services/updates/appimage_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace marlinde::updates {
namespace {

Error errno_error(std::string message) { return Error(std::move(message), Error(std::strerror(errno))); }

// An ELF file whose identification padding carries "AI" and the AppImage type.
bool looks_like_appimage(ByteView bytes) {
    if (bytes.size() < 16) return false;
    const bool elf = bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
    const bool marked = bytes[8] == 'A' && bytes[9] == 'I' && (bytes[10] == 1 || bytes[10] == 2);
    return elf && marked;
}

Result<void> write_all(int fd, ByteView bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error("write update package");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return ok();
}

}  // namespace

Result<std::filesystem::path> appimage_install_target(std::optional<std::string_view> appimage) {
    if (!appimage || appimage->empty())
        return Error(
            "in-app updates are available only when Marlinde runs as an AppImage; download the update instead");
    std::error_code ec;
    // A link to the AppImage is followed: the file itself is replaced.
    std::filesystem::path target = std::filesystem::canonical(std::string(*appimage), ec);
    if (ec) return Error("find the running AppImage " + std::string(*appimage), Error(ec.message()));
    if (!std::filesystem::is_regular_file(target, ec)) return Error("the running AppImage is not a regular file");
    return target;
}

Result<void> install_appimage(const VerifiedPackage& package, const std::filesystem::path& target) {
    if (!looks_like_appimage(package.bytes())) return Error("the update package is not an AppImage");
    struct stat current {};
    if (::stat(target.c_str(), &current) != 0) return errno_error("read the running AppImage");

    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // 0600: not executable while incomplete
    if (fd < 0) return errno_error("create the update file beside the AppImage");
    auto fail = [&](Error error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    };
    if (auto written = write_all(fd, package.bytes()); !written) return fail(std::move(written.error()));
    if (::fsync(fd) != 0) return fail(errno_error("flush the update file"));
    const mode_t mode = (current.st_mode & 0777) | S_IRUSR | S_IWUSR | S_IXUSR;
    if (::fchmod(fd, mode) != 0) return fail(errno_error("make the update file executable"));
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return errno_error("close the update file");
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        Error error = errno_error("replace the running AppImage");
        ::unlink(temp.c_str());
        return error;
    }
    // The rename is durable once the directory is flushed.
    if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ok();
}

}  // namespace marlinde::updates
