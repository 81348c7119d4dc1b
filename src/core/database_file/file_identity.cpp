/*
 * Ties a database path to the device and inode found right after the open, and later tells from a
 * fresh stat whether the path still leads there. `place_of` instead gives a path a comparable
 * name, which does not depend on the file's identity.
 */
#include "core/database_file/file_identity.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace marlinde::database_file {

bool is_special_database_path(const std::filesystem::path& database_path) {
    const std::string& text = database_path.native();
    return text.empty() || text == ":memory:" || text.starts_with("file:");
}

Look FileIdentity::look() const {
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0)
            return same_file(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino))
                       ? Look::InPlace
                       : Look::Moved;
        // These two errors prove that the name leads nowhere. Any other, such as EACCES or ELOOP,
        // gets one more try and then counts as unsure.
        if (errno == ENOENT || errno == ENOTDIR) return Look::Moved;
    }
    return Look::Unsure;
}

std::optional<FileIdentity> identify_opened_file(const std::string& given, const std::string& resolved) {
    if (resolved.empty()) return std::nullopt;  // in memory or temporary
    // A "file:" URI is looked at through the name SQLite resolved.
    std::error_code error;
    auto path = std::filesystem::absolute(given.starts_with("file:") ? resolved : given, error);
    if (error) return std::nullopt;
    // SQLite has just opened the file under this name.
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{std::move(path), resolved, static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

std::string place_of(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    const auto name = absolute.filename();
    // A path ending in a slash, "." or ".." has no file name to keep, so it is resolved whole.
    if (name.empty() || name == "." || name == "..") return std::filesystem::weakly_canonical(absolute, error).string();
    // If /a/lnk links to /b/c, "/a/lnk/../x.sqlite" becomes "/b/x.sqlite"; dropping ".." as text
    // would give "/a/x.sqlite".
    auto folder = std::filesystem::weakly_canonical(absolute.parent_path(), error);
    if (error) folder = absolute.parent_path().lexically_normal();
    return (folder / name).string();
}

}  // namespace marlinde::database_file
