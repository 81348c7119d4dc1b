#pragma once
// Tidying of a profile's attachment files, run after every store open.
#include <cstdint>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

struct OrphanCleanupSummary {
    // Nothing was deleted because the files might belong to another database
    // (see cleanup_orphan_item_asset_files); a warning was logged.
    bool skipped = false;
    std::uint64_t files_removed = 0;
    std::uint64_t directories_removed = 0;
};

struct ThumbnailCleanupSummary {
    bool skipped = false;  // as for the orphan clean-up
    std::uint64_t stale_removed = 0;
    std::uint64_t trimmed = 0;
    std::uint64_t directories_removed = 0;
};

inline constexpr std::uint64_t kThumbnailCacheHighMark = 536'870'912;  // 512 MiB
inline constexpr std::uint64_t kThumbnailCacheLowMark = 402'653'184;   // 384 MiB

// Both lock the store themselves (only to read it) and need a file-backed store.
//
// Both touch only what this program writes: regular files of its own name
// forms in folders of its own identifier forms (assets/items/<item>/<asset
// file>, cache/assets/items/<item>/<asset>/<thumbnail>); never a link, never
// a name of another form, never through a linked area folder.
//
// Deletes every such asset file that neither an item_assets row nor a pending
// journal entry names, then the item folders left empty. It deletes
// nothing, and warns, when the files might be another database's: the store's
// open created its database file, the path is no plain file (empty, ":memory:",
// a URI), or another database file lies in the same directory. It holds the
// asset write guard for its whole walk, so files of an uncommitted capture or
// attach of any store handle survive it.
Result<OrphanCleanupSummary> cleanup_orphan_item_asset_files(LocalStore& store);
// Deletes every such thumbnail but the current ones of image assets, then
// trims those above `high_mark` bytes, oldest first, down to
// min(low_mark, high_mark). It skips under the same conditions as the orphan
// clean-up.
Result<ThumbnailCleanupSummary> cleanup_stale_item_asset_thumbnails(LocalStore& store, std::uint64_t high_mark,
                                                                    std::uint64_t low_mark);

}  // namespace marlinde
