/*
 * Decides whether a process runs from an AppImage and swaps that AppImage's file for a new one.
 * The process's executable link, environment and mount table are first gathered into a snapshot;
 * appimage_install_target judges that snapshot, looking up only the named paths on disk, so it
 * also works on made-up ones. The path it returns is the target for install_appimage. The install
 * fills a temporary file beside the target and renames it as the last step that can fail, so an
 * error leaves the old file in place.
 */
#include "desktop_services/updates/appimage_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace marlinde::updates {
namespace {

// Reads errno as it stands when called, so it belongs directly after the failing call.
Error errno_error(std::string message) { return Error(std::move(message), Error(std::strerror(errno))); }

// An ELF file whose identification padding carries "AI" and the AppImage type.
bool looks_like_appimage(ByteView bytes) {
    // The marks end at byte 10, but the whole 16-byte ELF identification is required, so shorter
    // input is refused before any byte is read.
    if (bytes.size() < 16) return false;
    const bool elf = bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
    const bool marked = bytes[8] == 'A' && bytes[9] == 'I' && (bytes[10] == 1 || bytes[10] == 2);
    return elf && marked;
}

Result<void> write_all(int fd, ByteView bytes) {
    // A write may take only part of the bytes, so the loop drops what went out and continues with
    // the rest; a call interrupted by a signal is repeated. An empty view succeeds without
    // writing.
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

// One line of /proc/self/mountinfo: "<id> <parent> <dev> <root> <point>
// <options> [<optional>...] - <type> <source> <super options>".
struct MountEntry {
    std::filesystem::path point;
    std::string type;
    std::string source;
};

// The kernel writes blank, tab, line feed and backslash in paths as \ooo.
std::string unescape_mount_field(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        // All three digits must be present, or the backslash is kept as it is. For \040 the sum is
        // 0 * 64 + 4 * 8 + 0 = 32, a blank, and i then skips the digits.
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::optional<MountEntry> parse_mount_line(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(std::move(word));
    // Six fixed fields come first, so the search for the dash starts at index 6 and passes over
    // however many optional fields there are. In "40 1 0:40 / /mnt ro shared:40 - fuse img rw" the
    // dash is at 7, the type at 8 and the source at 9.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 5 || dash + 2 >= fields.size()) return std::nullopt;
    return MountEntry{unescape_mount_field(fields[4]), fields[dash + 1], unescape_mount_field(fields[dash + 2])};
}

// Compares whole path components, not characters: /mnt/a holds /mnt/a/b but not /mnt/ab.
bool holds(const std::filesystem::path& point, const std::filesystem::path& file) {
    auto p = point.begin();
    auto f = file.begin();
    for (; p != point.end(); ++p, ++f) {
        if (p->empty()) continue;  // the trailing "" of a path ending in "/"
        if (f == file.end() || *p != *f) return false;
    }
    return true;
}

// The mount whose tree the file lies in: the deepest mount point above it,
// the later of two at the same point (it covers the earlier one).
std::optional<MountEntry> mount_holding(const std::string& mountinfo, const std::filesystem::path& file) {
    std::optional<MountEntry> found;
    std::istringstream lines(mountinfo);
    for (std::string line; std::getline(lines, line);) {
        auto entry = parse_mount_line(line);
        if (!entry || !holds(entry->point, file)) continue;
        // Depth is the number of path components: "/" counts 1 and "/tmp/m" counts 3, so the
        // deeper mount wins in whichever order the lines come.
        if (!found || std::distance(entry->point.begin(), entry->point.end()) >=
                          std::distance(found->point.begin(), found->point.end()))
            found = std::move(entry);
    }
    return found;
}

}  // namespace

RunningProgram this_running_program() {
    RunningProgram program;
    std::error_code ec;
    // An unreadable link leaves the path empty. No mount point holds an empty path, so
    // appimage_install_target then refuses.
    program.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
    program.appdir = variable("APPDIR");
    program.appimage = variable("APPIMAGE");
    std::ifstream mounts("/proc/self/mountinfo");
    std::ostringstream text;
    text << mounts.rdbuf();
    program.mountinfo = text.str();
    return program;
}

Result<std::filesystem::path> appimage_install_target(const RunningProgram& program) {
    auto refuse = [](std::string reason) {
        return Error("in-app updates are available only when Marlinde runs as an AppImage; download the update instead",
                     Error(std::move(reason)));
    };
    if (!program.appimage || program.appimage->empty()) return refuse("APPIMAGE is not set");
    if (!program.appdir || program.appdir->empty()) return refuse("APPDIR is not set");
    std::error_code ec;
    // Both paths are made canonical so that the comparisons with the mount table below see one
    // spelling of each, with links resolved.
    const std::filesystem::path appdir = std::filesystem::canonical(*program.appdir, ec);
    if (ec) return refuse("APPDIR " + *program.appdir + " cannot be found: " + ec.message());
    // A link to the AppImage is followed: the file itself is replaced.
    const std::filesystem::path appimage = std::filesystem::canonical(*program.appimage, ec);
    if (ec) return refuse("APPIMAGE " + *program.appimage + " cannot be found: " + ec.message());
    if (!std::filesystem::is_regular_file(appimage, ec)) return refuse("APPIMAGE is not a regular file");

    const std::optional<MountEntry> mount = mount_holding(program.mountinfo, program.executable);
    if (!mount || mount->point != appdir) return refuse("the program does not run from the mount at APPDIR");
    // Matched by prefix, because the type can carry a subtype, as in "fuse.Marlinde.AppImage".
    if (!mount->type.starts_with("fuse")) return refuse("APPDIR is not an AppImage's mount");
    const std::filesystem::path source = std::filesystem::canonical(mount->source, ec);
    // A source that cannot be resolved gets the same refusal as one that is another file.
    if (ec || source != appimage) return refuse("APPIMAGE is not the file the program was mounted from");
    return appimage;
}

Result<void> install_appimage(const VerifiedPackage& package, const std::filesystem::path& target) {
    if (!looks_like_appimage(package.bytes())) return Error("the update package is not an AppImage");
    struct stat current {};
    // The old file's mode is needed further down, and a missing target is refused here before
    // anything is written.
    if (::stat(target.c_str(), &current) != 0) return errno_error("read the running AppImage");

    // Rename replaces a file atomically only within one file system, hence the target's own
    // directory. mkostemp writes the unique name back into temp, which the cleanup and the rename
    // then use.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // 0600: not executable while incomplete
    if (fd < 0) return errno_error("create the update file beside the AppImage");
    // For failures while fd is still open. The error is already built when it arrives, so closing
    // and unlinking cannot alter its text.
    auto fail = [&](Error error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    };
    if (auto written = write_all(fd, package.bytes()); !written) return fail(std::move(written.error()));
    // Flushed before the rename, so that after a crash the AppImage's name does not lead to
    // contents that never reached the disk.
    if (::fsync(fd) != 0) return fail(errno_error("flush the update file"));
    // Keeps the old permission bits and gives the owner read, write and execute: 0644 becomes
    // 0744, and 0755 stays as it is.
    const mode_t mode = (current.st_mode & 0777) | S_IRUSR | S_IWUSR | S_IXUSR;
    if (::fchmod(fd, mode) != 0) return fail(errno_error("make the update file executable"));
    // From here on fail must not be used: Linux releases the descriptor even when close reports an
    // error, and a second close could hit an unrelated file.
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
    // Trouble opening or flushing the directory is not reported, since the new file is already in
    // place.
    return ok();
}

}  // namespace marlinde::updates
