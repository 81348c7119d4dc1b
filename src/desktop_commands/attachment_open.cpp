/*
 * Decides whether an attachment may go to the system's default application, and gives back its
 * canonical path if so. The extension is checked on the given path and again on the real one, and
 * between the two the real path is held against the attachment area. Then one file descriptor
 * serves for the file type, the execute bits and the first bytes, so these describe the same file.
 * No state is kept between calls.
 */
#include "desktop_commands/attachment_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace marlinde::desktop_commands {
namespace {

// Entries are lower case and without a dot, because they are compared with a lowered extension.
// The size must match the list: a larger one would add empty entries, and those would match a name
// that ends in a dot.
constexpr std::array<std::string_view, 21> kBlockedExtensions{
    "js",  "sh",  "exe",  "bat",     "cmd",      "com", "msi", "scr", "vbs", "vbe", "jse",
    "ps1", "app", "bash", "desktop", "appimage", "run", "bin", "py",  "pl",  "jar",
};

Error open_failure(std::string_view reason) { return Error("open attachment: " + std::string(reason)); }

// Changes A to Z only and does not depend on the locale, so the bytes of other letters in a UTF-8
// name stay as they are.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Executables and shared libraries (ELF, PE), scripts ("#!") and desktop
// entries, judged by their first bytes.
bool looks_executable(std::string_view head) {
    if (head.starts_with("\x7f"
                         "ELF") ||
        head.starts_with("MZ") || head.starts_with("#!"))
        return true;
    // The first line that is neither blank nor a comment decides. For "# comment\n\n[Desktop
    // Entry]" the start moves from 0 to 10 to 11, and the line found there matches.
    std::size_t at = 0;
    // A desktop entry may begin with blank lines and comments.
    while (at < head.size()) {
        std::size_t end = head.find('\n', at);
        std::string_view line = head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        std::size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string_view::npos && line[first] != '#')
            return line.substr(first).starts_with("[Desktop Entry]");
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return false;
}

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    // Compares whole path components, so /d/assets/items2/x is not inside /d/assets/items although
    // the text begins alike. Both paths must be canonical, since ".." would count as an ordinary
    // name. The root itself is not inside.
    auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end() && path_at != path.end();
}

}  // namespace

bool has_blocked_attachment_extension(std::string_view path) {
    // Without a slash, npos + 1 wraps to 0 and the whole text is the name.
    std::string_view name = path.substr(path.find_last_of('/') + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string extension = ascii_lower(name.substr(dot + 1));
    for (std::string_view blocked : kBlockedExtensions)
        if (extension == blocked) return true;
    return false;
}

Result<std::filesystem::path> check_attachment_may_open(const std::filesystem::path& path,
                                                        const std::filesystem::path& asset_area) {
    // Needs no file access, so a blocked name gets this refusal even when the file does not exist.
    if (has_blocked_attachment_extension(path.native())) return Error(std::string(kExecutableAttachmentBlocked));
    std::error_code error;
    auto real = std::filesystem::canonical(path, error);
    if (error) return open_failure(error.message());
    // The area is resolved as well; if the data directory were reached through a link, the real
    // file would otherwise seem to lie outside.
    auto real_area = std::filesystem::canonical(asset_area, error);
    if (error) return open_failure(error.message());
    if (!is_inside(real, real_area)) return Error("asset path must stay under assets/items");
    // The real path may name a blocked file through a link of an innocent name.
    if (has_blocked_attachment_extension(real.native())) return Error(std::string(kExecutableAttachmentBlocked));

    // O_NOFOLLOW fails if the last name has become a link since it was resolved, and O_NONBLOCK
    // keeps a pipe without a writer from blocking the call.
    int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return open_failure(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may overwrite errno.
        int saved = errno;
        ::close(fd);
        return open_failure(std::strerror(saved));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return open_failure("not a regular file");
    }
    std::array<char, 512> head{};
    ssize_t got = ::read(fd, head.data(), head.size());
    ::close(fd);
    if (got < 0) return open_failure(std::strerror(errno));
    // One execute bit of the three is enough. The view covers only the bytes read, so an empty
    // file gives an empty view and does not look executable.
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ||
        looks_executable(std::string_view(head.data(), static_cast<std::size_t>(got))))
        return Error(std::string(kExecutableAttachmentBlocked));
    return real;
}

}  // namespace marlinde::desktop_commands
