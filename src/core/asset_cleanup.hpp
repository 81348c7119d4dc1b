#pragma once
// Tidying of a profile's attachment files, run after every store open.
#include <cstdint>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

struct OrphanCleanupSummary {
    std::uint64_t files_removed = 0;
    std::uint64_t directories_removed = 0;
};

struct ThumbnailCleanupSummary {
    std::uint64_t stale_removed = 0;
    std::uint64_t trimmed = 0;
    std::uint64_t directories_removed = 0;
};

inline constexpr std::uint64_t kThumbnailCacheHighMark = 536'870'912;  // 512 MiB
inline constexpr std::uint64_t kThumbnailCacheLowMark = 402'653'184;   // 384 MiB

// Both lock the store themselves and need a file-backed store.
Result<OrphanCleanupSummary> cleanup_orphan_item_asset_files(LocalStore& store);
Result<ThumbnailCleanupSummary> cleanup_stale_item_asset_thumbnails(LocalStore& store, std::uint64_t high_mark,
                                                                    std::uint64_t low_mark);

}  // namespace marlinde
