/*
 * Turns an asset id into the path of a cached thumbnail file. The id is looked up in the database,
 * the cache path is derived from the row, and a usable file at that path ends the work at once.
 * Otherwise the source is read and verified, rendered and written to the cache, after which older
 * cache entries are trimmed.
 */
#include "core/store_facade/open_assets/item_asset_thumbnails.hpp"

#include <optional>

#include "core/assets/asset_layout.hpp"
#include "core/assets/thumbnails.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/records/item_asset.hpp"
#include "core/row_mapping.hpp"
#include "core/store_facade/open_assets/asset_access.hpp"
#include "core/store_facade/open_assets/asset_cleanup.hpp"

namespace marlinde {
namespace {

constexpr std::string_view kFindItemAssetSql = R"(
        select id, item_id, kind, capture_mode, mime_type, filename, relative_path,
               size_bytes, sha256, width, height, created_at
        from item_assets
        where id = ?1
        )";

// An unknown id gives an empty optional, not an error. The lock is held for this lookup alone and
// released on return, before any file is read or rendered.
Result<std::optional<ItemAsset>> find_item_asset(LocalStore& store, std::string_view asset_id) {
    auto db = TRY(store.lock());
    // The lambda gathers the failures of prepare, bind, step and mapping under one context
    // message.
    auto query = [&]() -> Result<std::optional<ItemAsset>> {
        auto stmt = TRY(db->prepare(kFindItemAssetSql));
        TRY(stmt.bind(1, asset_id));
        if (!TRY(stmt.step())) return std::optional<ItemAsset>();
        return std::optional<ItemAsset>(TRY(map_item_asset_row(stmt.row())));
    };
    return context(query(), "find item asset");
}

}  // namespace

Result<std::filesystem::path> resolve_item_asset_thumbnail(LocalStore& store, std::string_view asset_id) {
    auto asset = TRY(find_item_asset(store, asset_id));
    if (!asset) return Error("item asset is not registered");
    auto data_directory = TRY(asset_data_directory(store));
    auto relative = TRY(item_asset_thumbnail_relative_path(*asset));
    auto cache_path = TRY(check_thumbnail_cache_relative_path(data_directory, relative));

    // The recorded mime type decides, not the file's content: PNG for "image/png", JPEG for
    // whatever else gets this far.
    auto format = asset->mime_type == "image/png" ? ImageFormat::Png : ImageFormat::Jpeg;
    // Returning here skips the source file altogether, so a cached thumbnail still serves when the
    // source is gone.
    if (is_reusable_thumbnail(cache_path, format)) return cache_path;

    // The cache file is written last, so a failed verification or rendering leaves no entry
    // behind.
    auto source = TRY(read_verified_item_asset(store, *asset));
    auto encoded = TRY(render_item_asset_thumbnail(source, asset->mime_type));
    TRY(write_thumbnail_cache_file(cache_path, encoded));

    if (auto cleaned = cleanup_stale_item_asset_thumbnails(store, kThumbnailCacheHighMark, kThumbnailCacheLowMark);
        !cleaned)
        log_message(LogLevel::Warn, kAssetsLogTarget,
                    "thumbnail cache cleanup after generation failed asset_id=" + asset->id +
                        " error=" + cleaned.error().message());
    return cache_path;
}

}  // namespace marlinde
