#include "sync/sync_runner/transfer/assets.hpp"

#include "core/records/item_asset_json.hpp"
#include "core/store_facade/open_assets/asset_access.hpp"

namespace marlinde::sync {

Result<std::vector<ItemAsset>> decode_sync_item_assets(const SyncEvent& event) {
    if (event.op_type != "item.create" && event.op_type != "item.attach_assets") return std::vector<ItemAsset>();
    auto decode = [&]() -> Result<std::vector<ItemAsset>> {
        const auto payload = TRY(event.payload.parse());
        if (!payload.is_object()) return std::vector<ItemAsset>();
        auto member = payload.find("assets");
        if (member == payload.end()) return std::vector<ItemAsset>();
        return deserialize_item_asset_value(*member);
    };
    return context(decode(), "decode sync item assets");
}

Result<void> upload_sync_assets(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                std::string_view vault_id, std::string_view device_id,
                                const std::vector<ItemAsset>& assets) {
    for (const ItemAsset& asset : assets) {
        TRY(check_sync_sign_in(store, sign_in));
        auto bytes = TRY(read_verified_item_asset(store, asset));
        TRY(context(backend.upload_asset(vault_id, device_id, asset, bytes),
                    [&] { return "upload sync asset " + asset.id; }));
    }
    return ok();
}

Result<void> download_sync_assets(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                  std::string_view vault_id, std::string_view device_id,
                                  const std::vector<ItemAsset>& assets, AssetStaging& staging) {
    for (const ItemAsset& asset : assets) {
        if (staging.holds(asset)) continue;
        if (TRY(has_verified_item_asset_file(store, asset))) {
            staging.expect_in_place(asset);
            continue;
        }
        TRY(check_sync_sign_in(store, sign_in));
        auto bytes = TRY(context(backend.download_asset(vault_id, device_id, asset),
                                 [&] { return "download sync asset " + asset.id; }));
        if (!bytes) return Error("sync asset " + asset.id + " is missing from remote storage");
        TRY(staging.stage(asset, *bytes));
    }
    return ok();
}

}  // namespace marlinde::sync
