#pragma once
// The directory walks of the two asset clean-ups. Each walk is depth first in
// the file system's listing order; the first error ends it and what was
// deleted before stays deleted.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/error.hpp"

namespace marlinde {

using RelativePathSet = std::unordered_set<std::string>;

struct CleanupCounts {
    std::uint64_t files_removed = 0;
    std::uint64_t directories_removed = 0;
};

struct KeptThumbnail {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
};

// Deletes every file or link below `directory` whose relative path text is not
// in `keep`; names that are not UTF-8 are left alone with a warning.
Result<void> remove_orphan_item_asset_files_in(const std::filesystem::path& data_directory,
                                               const std::filesystem::path& directory, const RelativePathSet& keep,
                                               CleanupCounts& counts);
// Removes directories below `base` left without entries; `base` itself stays.
Result<void> remove_empty_item_asset_dirs(const std::filesystem::path& base, const std::filesystem::path& directory,
                                          CleanupCounts& counts);

// Deletes everything below `directory` but the regular files named in
// `expected`, which are appended to `kept`.
Result<void> remove_stale_thumbnail_files_in(const std::filesystem::path& data_directory,
                                             const std::filesystem::path& directory, const RelativePathSet& expected,
                                             std::vector<KeptThumbnail>& kept, CleanupCounts& counts);
Result<void> remove_empty_thumbnail_cache_dirs(const std::filesystem::path& base,
                                               const std::filesystem::path& directory, CleanupCounts& counts);
// Above `budget` bytes in total, deletes the oldest kept thumbnails until at
// most min(target, budget) remain; returns how many were deleted.
std::uint64_t trim_thumbnail_cache(std::vector<KeptThumbnail> kept, std::uint64_t budget, std::uint64_t target);

// The name of a database file beside `database_path` that is not this one nor
// a file this program writes beside it (is_own_database_companion).
Result<std::optional<std::string>> find_other_database_file(const std::filesystem::path& database_path);

}  // namespace marlinde
