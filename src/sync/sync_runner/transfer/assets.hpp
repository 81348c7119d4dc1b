#pragma once
// Attachment files beside the events that name them: uploaded before the
// events are pushed, downloaded before the events or the snapshot that name
// them are applied.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/assets/asset_write_guard.hpp"
#include "core/error.hpp"
#include "core/records/item_asset.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

// Keeps the orphan clean-up of every store handle, in any process, away from
// downloaded files until the transaction that registers them has committed:
// taken before the first file of a page or snapshot is looked at, released
// after its apply. Taken before the store lock, as capture and attach do.
//
// When the page or snapshot fails before it commits, discard() removes the
// files written under this hold, so a failed pull leaves no unregistered file.
class PulledAssetHold {
public:
    Result<void> take(const LocalStore& store);
    bool held() const { return guard_.has_value(); }
    void written(std::filesystem::path path) { written_.push_back(std::move(path)); }
    void discard();

private:
    std::optional<AssetWriteGuard> guard_;
    std::vector<std::filesystem::path> written_;
};

// The assets of an "item.create" or "item.attach_assets" event whose payload
// is an object with an "assets" member; none for every other event.
Result<std::vector<ItemAsset>> decode_sync_item_assets(const SyncEvent& event);
// Reads each file whole and verified, then uploads it; the first failure ends.
Result<void> upload_sync_assets(LocalStore& store, SyncBackend& backend, std::string_view vault_id,
                                std::string_view device_id, const std::vector<ItemAsset>& assets);
// Fetches each asset whose file is missing and stores it verified; a present
// file that does not match its record fails. Takes `hold` first.
Result<void> download_sync_assets(LocalStore& store, SyncBackend& backend, std::string_view vault_id,
                                  std::string_view device_id, const std::vector<ItemAsset>& assets,
                                  PulledAssetHold& hold);

}  // namespace marlinde::sync
