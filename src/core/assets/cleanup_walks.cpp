/*
 * Walks the folders of stored assets and cached thumbnails, deletes files that are no longer
 * wanted and then folders left empty, trims the cache to a size, and looks for a second database
 * beside the current one. The clean-up walks share own_entries, which passes over names of a
 * foreign form and reads status without following links. The file walks should run before the
 * matching folder walks, which can only remove what is already empty. The stale thumbnail walk
 * also gathers the list that trim_thumbnail_cache works from.
 */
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
#include "core/assets/owned_names.hpp"
#include "core/assets/path_components.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

// Entry names of `directory` in listing order, "." and ".." left out.
Result<std::vector<std::string>> list_names(const std::filesystem::path& directory, const std::string& open_message,
                                            std::string_view entry_message) {
    // The listing is read to its end and closed before the caller acts on it, so no directory is
    // changed by these walks while it is being read, and one handle is open at a time.
    DIR* handle = ::opendir(directory.c_str());
    if (!handle) return Error(open_message, errno_error(errno));
    std::vector<std::string> names;
    while (true) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // has to be zero before each call.
        errno = 0;
        dirent* entry = ::readdir(handle);
        if (!entry) {
            // Saved before closedir, which may overwrite errno.
            int saved = errno;
            ::closedir(handle);
            if (saved != 0) return Error(std::string(entry_message), errno_error(saved));
            return names;
        }
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        // Stores a copy, since the view points into a buffer that the next readdir or closedir may
        // invalidate.
        names.emplace_back(name);
    }
}

// Uses lstat, so a link reports itself: a link to a directory fails S_ISDIR and a link to a file
// fails S_ISREG in the walks below.
Result<struct stat> link_status(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno_error(errno);
    return info;
}

// One integer, so that ages can be compared directly: 1 s and 5 ns become 1'000'000'005.
std::int64_t modified_ns(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// The entries of `directory` named by `is_own`, with their status read
// without following links; entries of other names are never looked at.
struct OwnEntry {
    std::filesystem::path path;
    struct stat status;
};

// The name is tested before the status is read, so an unreadable foreign entry cannot stop a walk.
// For an own name a failed lstat ends the call, even if the entry merely vanished after the
// listing. The metadata message is passed as a function because it needs the failing path.
Result<std::vector<OwnEntry>> own_entries(const std::filesystem::path& directory, bool (*is_own)(std::string_view),
                                          const std::string& read_message, std::string_view entry_message,
                                          std::string (*metadata_message)(const std::filesystem::path&)) {
    auto names = TRY(list_names(directory, read_message, entry_message));
    std::vector<OwnEntry> entries;
    for (const auto& name : names) {
        if (!is_own(name)) continue;
        auto entry = directory / name;
        auto status = link_status(entry);
        if (!status) return Error(metadata_message(entry), std::move(status).error());
        entries.push_back({std::move(entry), *status});
    }
    return entries;
}

// These two fix the prefix, so that is_own_id fits the one-argument predicate own_entries takes.
bool is_item_id(std::string_view name) { return is_own_id("item", name); }
bool is_asset_id(std::string_view name) { return is_own_id("asset", name); }

std::string asset_metadata_message(const std::filesystem::path& entry) {
    return "read item asset metadata " + entry.string();
}
// Thumbnail messages pass paths through describe_path_for_log, while the item asset messages above
// carry the path itself.
std::string thumbnail_metadata_message(const std::filesystem::path& entry) {
    return "read thumbnail cache metadata label=" + describe_path_for_log(entry);
}

// Removes `directory` when it holds nothing at all.
Result<void> remove_if_empty(const std::filesystem::path& directory, const std::string& read_message,
                             std::string_view entry_message, const std::string& remove_message, CleanupCounts& counts) {
    // Lists every name, not only own ones, so a foreign file keeps its folder. An entry that
    // appears after the listing is not lost either: rmdir refuses a directory that is not empty,
    // and that comes back as an error.
    auto names = TRY(list_names(directory, read_message, entry_message));
    if (!names.empty()) return ok();
    if (::rmdir(directory.c_str()) != 0) return Error(remove_message, errno_error(errno));
    ++counts.directories_removed;
    return ok();
}

// The name must be longer than the extension: "Old.DB" matches, a file called just ".db" does not.
bool has_database_extension(std::string_view name) {
    std::string lower = to_lower_ascii(name);
    for (std::string_view extension : {".sqlite", ".sqlite3", ".db", ".db3"})
        if (lower.size() > extension.size() && lower.ends_with(extension)) return true;
    return false;
}

bool has_sqlite_header(const std::filesystem::path& path) {
    static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    // O_NONBLOCK keeps the open from hanging should the path be a FIFO without a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    char head[16] = {};
    ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    // A file shorter than 16 bytes or a failed read counts as no header, as does a file that
    // cannot be opened.
    return got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kMagic, sizeof head) == 0;
}

}  // namespace

// Goes down two levels, item folder and then file, and unlinks regular files with an own name that
// `keep` does not list. `counts` is raised after each deletion, so it is right even when a later
// error ends the walk. A missing `directory` is an error here, unlike in
// remove_empty_item_asset_dirs.
Result<void> remove_orphan_item_asset_files_in(const std::filesystem::path& data_directory,
                                               const std::filesystem::path& directory, const RelativePathSet& keep,
                                               CleanupCounts& counts) {
    constexpr std::string_view kEntryMessage = "read item asset directory entry";
    auto items = TRY(own_entries(directory, is_item_id, "read item asset directory " + directory.string(),
                                 kEntryMessage, asset_metadata_message));
    for (const auto& item : items) {
        if (!S_ISDIR(item.status.st_mode)) continue;  // links are never followed
        auto files =
            TRY(own_entries(item.path, is_own_asset_file_name, "read item asset directory " + item.path.string(),
                            kEntryMessage, asset_metadata_message));
        for (const auto& file : files) {
            if (!S_ISREG(file.status.st_mode)) continue;
            // `keep` holds paths relative to the data directory, so the file is brought to the
            // same form. Without such a text it cannot be looked up, and it stays rather than
            // being taken for an orphan.
            auto relative = relative_path_text_under_root(data_directory, file.path);
            if (!relative) {
                log_message(LogLevel::Warn, kAssetsLogTarget,
                            "skip orphan asset cleanup for non-utf8 path label=" + describe_path_for_log(file.path));
                continue;
            }
            if (keep.contains(*relative)) continue;
            if (::unlink(file.path.c_str()) != 0)
                return Error("remove orphan item asset " + file.path.string(), errno_error(errno));
            ++counts.files_removed;
        }
    }
    return ok();
}

Result<void> remove_empty_item_asset_dirs(const std::filesystem::path& base, const std::filesystem::path& directory,
                                          CleanupCounts& counts) {
    (void)base;  // the area itself is never removed: only the item folders in it
    constexpr std::string_view kEntryMessage = "read item asset directory entry";
    struct stat info {};
    // An area that cannot be reached, for instance because it was never created, has nothing to
    // remove and counts as success. This stat follows links, so `directory` itself may be one.
    if (::stat(directory.c_str(), &info) != 0) return ok();
    auto items = TRY(own_entries(directory, is_item_id, "read item asset directory " + directory.string(),
                                 kEntryMessage, asset_metadata_message));
    for (const auto& item : items) {
        if (!S_ISDIR(item.status.st_mode)) continue;
        TRY(remove_if_empty(item.path, "read item asset directory " + item.path.string(), kEntryMessage,
                            "remove empty item asset directory " + item.path.string(), counts));
    }
    return ok();
}

// Goes down three levels: item folder, asset folder, file. `kept` is appended to and not cleared,
// so one list can gather the results of several calls.
Result<void> remove_stale_thumbnail_files_in(const std::filesystem::path& data_directory,
                                             const std::filesystem::path& directory, const RelativePathSet& expected,
                                             std::vector<KeptThumbnail>& kept, CleanupCounts& counts) {
    constexpr std::string_view kEntryMessage = "read thumbnail cache directory entry";
    auto read_message = [](const std::filesystem::path& dir) {
        return "read thumbnail cache directory label=" + describe_path_for_log(dir);
    };
    auto items =
        TRY(own_entries(directory, is_item_id, read_message(directory), kEntryMessage, thumbnail_metadata_message));
    for (const auto& item : items) {
        if (!S_ISDIR(item.status.st_mode)) continue;
        auto assets = TRY(
            own_entries(item.path, is_asset_id, read_message(item.path), kEntryMessage, thumbnail_metadata_message));
        for (const auto& asset : assets) {
            if (!S_ISDIR(asset.status.st_mode)) continue;
            auto files = TRY(own_entries(asset.path, is_own_thumbnail_file_name, read_message(asset.path),
                                         kEntryMessage, thumbnail_metadata_message));
            for (const auto& file : files) {
                if (!S_ISREG(file.status.st_mode)) continue;
                auto relative = relative_path_text_under_root(data_directory, file.path);
                if (!relative) {
                    log_message(
                        LogLevel::Warn, kAssetsLogTarget,
                        "skip thumbnail cache cleanup for non-utf8 path label=" + describe_path_for_log(file.path));
                    continue;
                }
                if (expected.contains(*relative)) {
                    // Size and time come from the status already read, which spares
                    // trim_thumbnail_cache a second look at the files.
                    kept.push_back(
                        {file.path, static_cast<std::uint64_t>(file.status.st_size), modified_ns(file.status)});
                    continue;
                }
                if (::unlink(file.path.c_str()) != 0)
                    return Error("remove thumbnail cache file label=" + describe_path_for_log(file.path),
                                 errno_error(errno));
                ++counts.files_removed;
            }
        }
    }
    return ok();
}

Result<void> remove_empty_thumbnail_cache_dirs(const std::filesystem::path& base,
                                               const std::filesystem::path& directory, CleanupCounts& counts) {
    (void)base;  // the area itself is never removed
    constexpr std::string_view kEntryMessage = "read thumbnail cache directory entry";
    auto read_message = [](const std::filesystem::path& dir) {
        return "read thumbnail cache directory label=" + describe_path_for_log(dir);
    };
    auto remove_message = [](const std::filesystem::path& dir) {
        return "remove empty thumbnail cache directory label=" + describe_path_for_log(dir);
    };
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return ok();
    auto items =
        TRY(own_entries(directory, is_item_id, read_message(directory), kEntryMessage, thumbnail_metadata_message));
    for (const auto& item : items) {
        if (!S_ISDIR(item.status.st_mode)) continue;
        auto assets = TRY(
            own_entries(item.path, is_asset_id, read_message(item.path), kEntryMessage, thumbnail_metadata_message));
        // Asset folders go first, so an item folder that held nothing but empty ones is itself
        // empty when it is listed below and goes in the same pass.
        for (const auto& asset : assets)
            if (S_ISDIR(asset.status.st_mode))
                TRY(remove_if_empty(asset.path, read_message(asset.path), kEntryMessage, remove_message(asset.path),
                                    counts));
        TRY(remove_if_empty(item.path, read_message(item.path), kEntryMessage, remove_message(item.path), counts));
    }
    return ok();
}

// Works on its own copy of the list, which it sorts. With three files of 40 bytes, budget 100 and
// target 60, the total of 120 is over budget; the two oldest go (80, then 40) and the result is 2.
std::uint64_t trim_thumbnail_cache(std::vector<KeptThumbnail> kept, std::uint64_t budget, std::uint64_t target) {
    std::uint64_t total = 0;
    for (const auto& thumbnail : kept) total += thumbnail.size;
    // A total equal to the budget is still within it. Starting above the budget but going down to
    // the lower target leaves room before the next trim.
    if (total <= budget) return 0;
    // Oldest first; the stable sort keeps files of equal time in the order they were gathered.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const KeptThumbnail& a, const KeptThumbnail& b) { return a.modified_ns < b.modified_ns; });
    // A target above the budget is cut to it, so a trim that has started does not stop while still
    // over budget.
    const std::uint64_t goal = std::min(target, budget);
    std::uint64_t removed = 0;
    for (const auto& thumbnail : kept) {
        if (total <= goal) break;
        // A failed unlink is passed over and its bytes stay in the total, so newer files may go in
        // its place.
        if (::unlink(thumbnail.path.c_str()) != 0) continue;
        total = thumbnail.size > total ? 0 : total - thumbnail.size;
        ++removed;
    }
    return removed;
}

// Three outcomes: an error when the directory cannot be listed, an empty optional when nothing is
// found, or the first match in listing order.
Result<std::optional<std::string>> find_other_database_file(const std::filesystem::path& database_path) {
    auto own = posix_file_name(database_path).value_or("");
    auto directory = data_directory_of(database_path);
    // An empty directory path stands for the current directory; opendir would fail on an empty
    // string.
    auto names = TRY(list_names(directory.empty() ? std::filesystem::path(".") : directory,
                                "read data directory " + directory.string(), "read data directory entry"));
    for (const auto& name : names) {
        if (name == own || is_own_database_companion(own, name)) continue;
        auto entry = (directory.empty() ? std::filesystem::path(".") : directory) / name;
        struct stat info {};
        // Unlike the walks above, this follows links, so a link to a database file counts. Folders
        // are passed over whatever their name, and so are entries whose status cannot be read.
        if (::stat(entry.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // The name is tried first, so a file is opened only when its extension does not settle it.
        // An empty "notes.db" therefore counts, and so does a database without an extension.
        if (has_database_extension(name) || has_sqlite_header(entry)) return std::optional<std::string>(name);
    }
    return std::optional<std::string>();
}

}  // namespace marlinde
