#pragma once
// The one way from an item asset to its file on disk and back: path
// resolution under the data directory, the registered-path check, and reads
// verified against the size and SHA-256 of the asset's row.
#include <filesystem>
#include <string_view>

#include "core/assets/bytes.hpp"
#include "core/error.hpp"
#include "core/records/item_asset.hpp"
#include "core/store.hpp"

namespace marlinde {

// The data directory joined with a guarded relative path; the file is not looked at.
Result<std::filesystem::path> resolve_item_asset_file_path(const LocalStore& store, std::string_view relative_path);
// Refuses a path that no item_assets row holds exactly ("item asset path is
// not registered"), then resolves it.
Result<std::filesystem::path> check_registered_item_asset_path(LocalStore& store, std::string_view relative_path);
// Size first, then the lowercase hexadecimal SHA-256.
Result<void> verify_item_asset_checksum(const ItemAsset& asset, ByteView bytes);
// False for a missing file or bytes that do not match the row.
Result<bool> has_verified_item_asset_file(const LocalStore& store, const ItemAsset& asset);
Result<Bytes> read_verified_item_asset(const LocalStore& store, const ItemAsset& asset);
// Files fetched from elsewhere are written through sync_apply/pulled_file_staging.hpp.

}  // namespace marlinde
