#include "sync/sync_runner/transfer/assets.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "core/assets/asset_record_form.hpp"
#include "core/records/item_asset_json.hpp"
#include "core/store_facade/open_assets/asset_access.hpp"
#include "core/store_facade/sync_apply/refused_events.hpp"
#include "sync/backend_http/endpoint_call.hpp"
#include "sync/sync_log.hpp"

namespace marlinde::sync {
namespace {

// No connection could be made: a failure of the whole network path, not of one file.
bool is_unreachable(const Error& error) {
    if (!error.is(ErrorKind::Offline)) return false;
    const std::string text = error.joined();
    return text.find("error trying to connect") != std::string::npos || text.find("dns error") != std::string::npos;
}

}  // namespace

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
    for (std::size_t at = 0; at < wanted.size(); at += kConcurrentAssetDownloads) {
        TRY(check_sync_sign_in(store, sign_in));
        std::span<const ItemAsset> batch(wanted.data() + at, std::min(kConcurrentAssetDownloads, wanted.size() - at));
        auto fetched = backend.download_assets(vault_id, device_id, batch);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const ItemAsset& asset = batch[i];
            auto& bytes = fetched[i];
            // A session that ran out is renewed and the pass run again; a
            // server that cannot be reached at all fails the pass as any
            // other request would.
            if (!bytes && (is_sync_unauthorized_error(bytes.error()) || is_unreachable(bytes.error())))
                return Error("download sync asset " + asset.id, std::move(bytes).error());
            if (bytes && *bytes && verify_item_asset_checksum(asset, **bytes)) {
                TRY(staging.stage(asset, **bytes));
                continue;
            }
            // Not there, not the file its record names, or its request
            // failed on the way (an error status, a timeout, a reset): its
            // change waits, and a later pass asks again.
            std::optional<std::string> reason;
            if (!bytes) reason = Error("download sync asset " + asset.id, std::move(bytes).error()).joined();
            const Availability why = bytes && *bytes ? Availability::Mismatched : Availability::Unavailable;
            sync_warn(fmt::format(
                "Cloud Sync could not fetch the file of an attachment asset_id={} reason={}", shown_peer_text(asset.id),
                shown_peer_text(reason.value_or(why == Availability::Mismatched ? "the bytes do not match its checksum"
                                                                                : "the server does not have it"))));
            staging.mark_unavailable(asset, why, std::move(reason));
        }
    }
    return ok();
}

}  // namespace marlinde::sync
