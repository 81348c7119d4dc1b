#include "core/assets/cleanup_walks.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/assets/asset_layout.hpp"
#include "core/assets/asset_write_guard.hpp"
#include "core/assets/file_io.hpp"
#include "core/assets/path_components.hpp"
#include "core/log.hpp"
#include "core/unicode.hpp"

namespace marlinde::assets {
namespace {

constexpr std::string_view kAssetsTarget = "marlinde_desktop::assets";

// Entry names of `directory` in listing order, "." and ".." left out.
Result<std::vector<std::string>> list_names(const std::filesystem::path& directory, const std::string& open_message,
                                            std::string_view entry_message) {
    DIR* handle = ::opendir(directory.c_str());
    if (!handle) return Error(open_message, errno_error(errno));
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(handle);
        if (!entry) {
            int saved = errno;
            ::closedir(handle);
            if (saved != 0) return Error(std::string(entry_message), errno_error(saved));
            return names;
        }
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
}

Result<struct stat> link_status(const std::filesystem::path& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return errno_error(errno);
    return info;
}

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
    return posix_components(a.native()) == posix_components(b.native());
}

std::int64_t modified_ns(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

struct EmptyDirMessages {
    std::string (*read_directory)(const std::filesystem::path&);
    std::string_view read_entry;
    std::string (*remove_directory)(const std::filesystem::path&);
};

Result<void> remove_empty_dirs(const std::filesystem::path& base, const std::filesystem::path& directory,
                               const EmptyDirMessages& messages, CleanupCounts& counts) {
    struct stat info{};
    if (::stat(directory.c_str(), &info) != 0) return ok();
    auto names = TRY(list_names(directory, messages.read_directory(directory), messages.read_entry));
    for (const auto& name : names) {
        auto child = directory / name;
        auto status = link_status(child);
        if (!status) return Error(std::string(messages.read_entry), std::move(status).error());
        if (S_ISDIR(status->st_mode)) TRY(remove_empty_dirs(base, child, messages, counts));
    }
    if (same_components(base, directory)) return ok();
    auto again = TRY(list_names(directory, messages.read_directory(directory), messages.read_entry));
    if (!again.empty()) return ok();
    if (::rmdir(directory.c_str()) != 0) return Error(messages.remove_directory(directory), errno_error(errno));
    ++counts.directories_removed;
    return ok();
}

bool has_database_extension(std::string_view name) {
    std::string lower = to_lower_ascii(name);
    for (std::string_view extension : {".sqlite", ".sqlite3", ".db", ".db3"})
        if (lower.size() > extension.size() && lower.ends_with(extension)) return true;
    return false;
}

bool has_sqlite_header(const std::filesystem::path& path) {
    static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    char head[16] = {};
    ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    return got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kMagic, sizeof head) == 0;
}

}  // namespace

Result<void> remove_orphan_item_asset_files_in(const std::filesystem::path& data_directory,
                                               const std::filesystem::path& directory, const RelativePathSet& keep,
                                               CleanupCounts& counts) {
    constexpr std::string_view kEntryMessage = "read item asset directory entry";
    auto names = TRY(list_names(directory, "read item asset directory " + directory.string(), kEntryMessage));
    for (const auto& name : names) {
        auto entry = directory / name;
        auto status = link_status(entry);
        if (!status) return Error("read item asset metadata " + entry.string(), std::move(status).error());
        if (S_ISDIR(status->st_mode)) {
            TRY(remove_orphan_item_asset_files_in(data_directory, entry, keep, counts));
            continue;
        }
        auto relative = relative_path_text_under_root(data_directory, entry);
        if (!relative) {
            log_message(LogLevel::Warn, kAssetsTarget,
                        "skip orphan asset cleanup for non-utf8 path label=" + describe_path_for_log(entry));
            continue;
        }
        if (keep.contains(*relative)) continue;
        if (::unlink(entry.c_str()) != 0)
            return Error("remove orphan item asset " + entry.string(), errno_error(errno));
        ++counts.files_removed;
    }
    return ok();
}

Result<void> remove_empty_item_asset_dirs(const std::filesystem::path& base, const std::filesystem::path& directory,
                                          CleanupCounts& counts) {
    static const EmptyDirMessages messages{
        [](const std::filesystem::path& dir) { return "read item asset directory " + dir.string(); },
        "read item asset directory entry",
        [](const std::filesystem::path& dir) { return "remove empty item asset directory " + dir.string(); },
    };
    return remove_empty_dirs(base, directory, messages, counts);
}

Result<void> remove_stale_thumbnail_files_in(const std::filesystem::path& data_directory,
                                             const std::filesystem::path& directory,
                                             const RelativePathSet& expected, std::vector<KeptThumbnail>& kept,
                                             CleanupCounts& counts) {
    constexpr std::string_view kEntryMessage = "read thumbnail cache directory entry";
    auto names = TRY(list_names(directory, "read thumbnail cache directory label=" + describe_path_for_log(directory),
                                kEntryMessage));
    for (const auto& name : names) {
        auto entry = directory / name;
        auto status = link_status(entry);
        if (!status)
            return Error("read thumbnail cache metadata label=" + describe_path_for_log(entry),
                         std::move(status).error());
        if (S_ISDIR(status->st_mode)) {
            TRY(remove_stale_thumbnail_files_in(data_directory, entry, expected, kept, counts));
            continue;
        }
        auto relative = relative_path_text_under_root(data_directory, entry);
        if (!relative) {
            log_message(LogLevel::Warn, kAssetsTarget,
                        "skip thumbnail cache cleanup for non-utf8 path label=" + describe_path_for_log(entry));
            continue;
        }
        if (S_ISREG(status->st_mode) && expected.contains(*relative)) {
            kept.push_back({entry, static_cast<std::uint64_t>(status->st_size), modified_ns(*status)});
            continue;
        }
        if (::unlink(entry.c_str()) != 0)
            return Error("remove thumbnail cache file label=" + describe_path_for_log(entry), errno_error(errno));
        ++counts.files_removed;
    }
    return ok();
}

Result<void> remove_empty_thumbnail_cache_dirs(const std::filesystem::path& base,
                                               const std::filesystem::path& directory, CleanupCounts& counts) {
    static const EmptyDirMessages messages{
        [](const std::filesystem::path& dir) {
            return "read thumbnail cache directory label=" + describe_path_for_log(dir);
        },
        "read thumbnail cache directory entry",
        [](const std::filesystem::path& dir) {
            return "remove empty thumbnail cache directory label=" + describe_path_for_log(dir);
        },
    };
    return remove_empty_dirs(base, directory, messages, counts);
}

std::uint64_t trim_thumbnail_cache(std::vector<KeptThumbnail> kept, std::uint64_t budget, std::uint64_t target) {
    std::uint64_t total = 0;
    for (const auto& thumbnail : kept) total += thumbnail.size;
    if (total <= budget) return 0;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const KeptThumbnail& a, const KeptThumbnail& b) { return a.modified_ns < b.modified_ns; });
    const std::uint64_t goal = std::min(target, budget);
    std::uint64_t removed = 0;
    for (const auto& thumbnail : kept) {
        if (total <= goal) break;
        if (::unlink(thumbnail.path.c_str()) != 0) continue;
        total = thumbnail.size > total ? 0 : total - thumbnail.size;
        ++removed;
    }
    return removed;
}

Result<std::optional<std::string>> find_other_database_file(const std::filesystem::path& database_path) {
    auto own = posix_file_name(database_path).value_or("");
    auto directory = data_directory_of(database_path);
    auto names = TRY(list_names(directory.empty() ? std::filesystem::path(".") : directory,
                                "read data directory " + directory.string(), "read data directory entry"));
    const std::string lock_name = asset_lock_file_path(own).native();
    for (const auto& name : names) {
        if (name == own || name == own + "-wal" || name == own + "-shm" || name == own + "-journal" ||
            name == lock_name || name.starts_with(own + ".rollback-"))
            continue;
        auto entry = (directory.empty() ? std::filesystem::path(".") : directory) / name;
        struct stat info{};
        if (::stat(entry.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (has_database_extension(name) || has_sqlite_header(entry)) return std::optional<std::string>(name);
    }
    return std::optional<std::string>();
}

}  // namespace marlinde::assets
