#include "sync/sync_runner/transfer/assets.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "core/assets/asset_record_form.hpp"
#include "core/records/item_asset_json.hpp"
#include "core/store_facade/open_assets/asset_access.hpp"
#include "core/store_facade/sync/asset_fetch_failures.hpp"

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
                                  const std::vector<ItemAsset>& assets, PulledFileStaging& staging) {
    using Availability = PulledAssetFiles::Availability;
    std::vector<ItemAsset> wanted;
    std::unordered_set<std::string_view> seen;
    for (const ItemAsset& asset : assets) {
        // A record of another form is refused whatever its file: not fetched.
        if (!check_asset_record_form(asset, asset.item_id)) continue;
        if (!seen.insert(asset.id).second || TRY(staging.holds(asset))) continue;
        // In place already, or another file is: nothing to fetch either way.
        // A place that cannot be looked at refuses the record when it is applied.
        auto availability = staging.availability(asset);
        if (!availability || *availability != Availability::Unavailable) continue;
        wanted.push_back(asset);
    }
    if (wanted.empty()) return ok();

    auto failures = TRY(load_asset_fetch_failures(store));
    bool counts_changed = false;
    std::optional<std::string> again;  // why the pass must ask again
    for (std::size_t at = 0; at < wanted.size(); at += kConcurrentAssetDownloads) {
        TRY(check_sync_sign_in(store, sign_in));
        std::span<const ItemAsset> batch(wanted.data() + at, std::min(kConcurrentAssetDownloads, wanted.size() - at));
        auto fetched = backend.download_assets(vault_id, device_id, batch);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const ItemAsset& asset = batch[i];
            auto& bytes = fetched[i];
            if (!bytes) return Error("download sync asset " + asset.id, std::move(bytes).error());
            if (*bytes && verify_item_asset_checksum(asset, **bytes)) {
                TRY(staging.stage(asset, **bytes));
                counts_changed |= failures.erase(asset.id) > 0;
                continue;
            }
            // Not there, or not the file its record names: a glitch of the
            // server is asked again, and only a file that keeps coming wrong
            // gets its record refused.
            const Availability why = *bytes ? Availability::Mismatched : Availability::Unavailable;
            // The count stays: a later page naming the same file does not
            // start it again.
            int& count = failures[asset.id];
            counts_changed |= count < kAssetFetchAttempts;
            count = std::min(count + 1, kAssetFetchAttempts);
            if (count >= kAssetFetchAttempts) {
                staging.mark_unavailable(asset, why);
                continue;
            }
            if (!again)
                again = fmt::format(
                    "Cloud Sync could not fetch the file of attachment {}: the server {}; it is asked "
                    "for again on the next pass",
                    asset.id,
                    why == Availability::Mismatched ? "sent bytes that do not match its checksum" : "does not have it");
        }
    }
    if (counts_changed) TRY(store_asset_fetch_failures(store, sign_in, failures));
    if (again) return Error(std::move(*again));
    return ok();
}

}  // namespace marlinde::sync
