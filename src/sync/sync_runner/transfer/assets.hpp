#pragma once
// Attachment files beside the events that name them: uploaded before the
// events are pushed, downloaded before the events or the snapshot that name
// them are applied.
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/item_asset.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/pulled_file_staging.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

// Files fetched at the same time, at most.
inline constexpr std::size_t kConcurrentAssetDownloads = 4;

// The assets of an "item.create" or "item.attach_assets" event whose payload
// is an object with an "assets" member; none for every other event.
Result<std::vector<ItemAsset>> decode_sync_item_assets(const SyncEvent& event);
// Reads each file whole and verified, then uploads it; the first failure ends.
// A pass whose sign-in ended stops before the next file.
Result<void> upload_sync_assets(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                std::string_view vault_id, std::string_view device_id,
                                const std::vector<ItemAsset>& assets);
// Fetches into `staging`, a few at a time, each file that is neither staged
// already nor in place. A file the backend does not have, whose bytes do not
// match its record, or whose request failed is marked unavailable there: the
// change that names it waits for it (waiting_events.hpp), and nothing else
// does. Only a request the session no longer allows (a 401) ends the pass. A
// pass whose sign-in ended stops before the next download.
Result<void> download_sync_assets(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                  std::string_view vault_id, std::string_view device_id,
                                  const std::vector<ItemAsset>& assets, PulledFileStaging& staging);

}  // namespace marlinde::sync
