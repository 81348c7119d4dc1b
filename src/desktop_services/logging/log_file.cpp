/*
 * Appends log text through one open descriptor and moves the file aside under a time-stamped name
 * when a size limit calls for it. The decision rests on size_, which is read with fstat at opening
 * and then counted up, so a write needs no stat call. A rotation renames, closes, reopens and then
 * prunes, and the descriptor is -1 from the close until a reopen succeeds. There is no lock here,
 * so calls on one object must not overlap.
 */
#include "desktop_services/logging/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/private_files.hpp"
#include "desktop_services/logging/fd_write.hpp"

namespace marlinde::logging {
namespace {

constexpr std::string_view kCurrentName = "marlinde.log";
constexpr std::string_view kRotatedPrefix = "marlinde_";
constexpr std::string_view kExtension = ".log";

Error errno_error(std::string message) { return Error(std::move(message), Error(std::strerror(errno))); }

// A rotated file's name split into its time stamp and, for a second file
// rotated within the same millisecond, its counter; nullopt for other names.
struct RotatedName {
    std::string stamp;
    unsigned counter = 0;
    std::filesystem::path path;
    // The stamp has a fixed width and runs from year down to millisecond, so comparing the text
    // compares the times. The counter is compared as a number, which puts _10 after _9; the path
    // takes no part.
    auto operator<=>(const RotatedName& other) const {
        if (auto c = stamp <=> other.stamp; c != 0) return c;
        return counter <=> other.counter;
    }
    bool operator==(const RotatedName& other) const { return stamp == other.stamp && counter == other.counter; }
};

std::optional<RotatedName> parse_rotated(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (!name.starts_with(kRotatedPrefix) || !name.ends_with(kExtension)) return std::nullopt;
    // The prefix ends in an underscore and the extension begins with a dot, so they cannot overlap
    // and both removals stay within the name.
    std::string_view middle(name);
    middle.remove_prefix(kRotatedPrefix.size());
    middle.remove_suffix(kExtension.size());
    RotatedName out{.stamp = std::string(middle.substr(0, middle.find('_'))), .counter = 0, .path = path};
    // The stamp has the fixed form 20260301T093000.123Z.
    if (out.stamp.size() != 20 || out.stamp[8] != 'T' || out.stamp.back() != 'Z') return std::nullopt;
    if (const auto sep = middle.find('_'); sep != std::string_view::npos) {
        const std::string_view digits = middle.substr(sep + 1);
        // At most six digits keep the counter below 1000000, so the sum below cannot overflow.
        if (digits.empty() || digits.size() > 6) return std::nullopt;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            out.counter = out.counter * 10 + static_cast<unsigned>(c - '0');
        }
    }
    return out;
}

}  // namespace

Result<RotatingLogFile> RotatingLogFile::open(LogFileSettings settings) {
    TRY(context(create_private_directories(settings.directory), "create log directory"));
    RotatingLogFile file(std::move(settings));
    TRY(file.open_current());
    // A file exactly at the limit is rotated here, whereas write() lets one fill up to it.
    if (file.size_ >= file.settings_.max_bytes) TRY(file.rotate());
    return file;
}

// The source is left with -1, so its destructor does not close the descriptor that this object now
// owns.
RotatingLogFile::RotatingLogFile(RotatingLogFile&& other) noexcept
        : settings_(std::move(other.settings_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RotatingLogFile::~RotatingLogFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path RotatingLogFile::path() const { return settings_.directory / kCurrentName; }

Result<void> RotatingLogFile::open_current() {
    const std::string file = path().string();
    // O_APPEND puts each write at the end of the file, and O_NOFOLLOW makes the open fail when the
    // name is a symbolic link. The mode applies only to a file created here, hence the separate
    // check below.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno_error("open log file " + file);
    auto fail = [fd](std::string message) {
        // The error is built before close(), which could overwrite errno.
        Error error = errno_error(std::move(message));
        ::close(fd);
        return error;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail("read log file size");
    // A file left readable to others by an earlier program is made private.
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) return fail("restrict log file " + file);
    // The members change only after every step has succeeded.
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
    return ok();
}

Result<void> RotatingLogFile::rotate() {
    const std::string stamp = format_compact_utc_millis(settings_.clock());
    std::filesystem::path target;
    // rename(2) would silently replace an existing file, so a free name is sought first: without a
    // suffix, then _1 up to _999. An error from exists() counts as a taken name.
    for (unsigned counter = 0;; ++counter) {
        std::string name = std::string(kRotatedPrefix) + stamp;
        if (counter > 0) name += "_" + std::to_string(counter);
        name += kExtension;
        target = settings_.directory / name;
        std::error_code ec;
        if (!std::filesystem::exists(target, ec) && !ec) break;
        if (counter >= 999) return Error("rotate log file", Error("no free name for " + stamp));
    }
    // On failure fd_ is still open on the current file, so write() can go on appending to it.
    if (::rename(path().c_str(), target.c_str()) != 0) return errno_error("rotate log file");
    // The descriptor follows the renamed file, so it must be closed before the usual name is
    // opened again. If that open fails, the -1 makes the next write() retry it.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    TRY(open_current());
    remove_old_rotations();
    return ok();
}

void RotatingLogFile::remove_old_rotations() const {
    std::vector<RotatedName> rotated;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(settings_.directory, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto name = parse_rotated(it->path())) rotated.push_back(std::move(*name));
    }
    if (rotated.size() <= settings_.kept_files) return;
    std::sort(rotated.begin(), rotated.end());
    // The check above keeps this unsigned difference from wrapping. Six names with five to keep
    // give 1, the first and so the oldest after sorting.
    const std::size_t excess = rotated.size() - settings_.kept_files;
    for (std::size_t i = 0; i < excess; ++i) std::filesystem::remove(rotated[i].path, ec);
}

Result<void> RotatingLogFile::write(std::string_view lines) {
    Result<void> rotated = ok();
    // An empty file is never rotated, so a text larger than the limit is written whole. With a
    // limit of 20, 10 bytes held and 10 new ones still fit.
    if (size_ > 0 && size_ + lines.size() > settings_.max_bytes) rotated = rotate();
    if (fd_ < 0) {
        TRY(open_current());  // reopening after a failed rotation
    }
    if (const int failed = write_fully(fd_, lines); failed != 0)
        return Error("write log file", Error(std::strerror(failed)));
    size_ += lines.size();
    // A rotation error is reported even though the lines themselves were written.
    return rotated;
}

}  // namespace marlinde::logging
