#include "core/asset_cleanup.hpp"

// The attachment store is not part of this build yet: no attachment file is
// ever written, so there is nothing to tidy and nothing may be deleted.

namespace marlinde {

Result<OrphanCleanupSummary> cleanup_orphan_item_asset_files(LocalStore& store) {
    if (!store.database_path()) return Error("asset storage requires a file-backed profile");
    return OrphanCleanupSummary{};
}

Result<ThumbnailCleanupSummary> cleanup_stale_item_asset_thumbnails(LocalStore& store, std::uint64_t, std::uint64_t) {
    if (!store.database_path()) return Error("asset storage requires a file-backed profile");
    return ThumbnailCleanupSummary{};
}

}  // namespace marlinde
