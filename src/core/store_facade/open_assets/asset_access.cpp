/*
 * Resolves an item asset's relative path under the store's data directory and hands out its bytes
 * after they match the asset's row. Resolving comes first, then a bounded read, then the size and
 * digest check. A failing step ends the call with its error, except that the presence check turns
 * a failed stat or a mismatch into false.
 */
#include "core/store_facade/open_assets/asset_access.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "core/assets/asset_layout.hpp"
#include "core/assets/file_io.hpp"
#include "core/assets/sha256.hpp"

namespace marlinde {
namespace {

// Reads at most one byte more than the row's size: enough to tell a longer
// file from a matching one without holding all of it.
Result<Bytes> read_asset_bytes(const std::filesystem::path& path, const ItemAsset& asset) {
    // The clamp keeps a negative size from wrapping in the cast: -1 gives a limit of 1, and a size
    // of 10 gives 11.
    std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(asset.size_bytes, 0)) + 1;
    return context(read_regular_file(path, limit), [&] { return "read item asset " + path.string(); });
}

}  // namespace

Result<std::filesystem::path> resolve_item_asset_file_path(const LocalStore& store, std::string_view relative_path) {
    auto data_directory = TRY(asset_data_directory(store));
    return check_item_asset_relative_path(data_directory, relative_path);
}

Result<std::filesystem::path> check_registered_item_asset_path(LocalStore& store, std::string_view relative_path) {
    bool registered = false;
    {
        auto db = TRY(store.lock());
        auto query = [&]() -> Result<bool> {
            auto stmt = TRY(db->prepare("select 1 from item_assets where relative_path = ?1 limit 1"));
            TRY(stmt.bind(1, relative_path));
            return stmt.step();
        };
        // The statement ends with the lambda and the lock with this block, so the path is resolved
        // without the database held.
        registered = TRY(context(query(), "check registered item asset path"));
    }
    if (!registered) return Error("item asset path is not registered");
    return resolve_item_asset_file_path(store, relative_path);
}

Result<void> verify_item_asset_checksum(const ItemAsset& asset, ByteView bytes) {
    // The sign is tested first because a negative size cast to unsigned would become a huge
    // length.
    if (asset.size_bytes < 0 || bytes.size() != static_cast<std::uint64_t>(asset.size_bytes))
        return Error("item asset " + asset.id + " size does not match metadata");
    if (sha256_hex(bytes) != asset.sha256) return Error("item asset " + asset.id + " checksum does not match metadata");
    return ok();
}

Result<bool> has_verified_item_asset_file(const LocalStore& store, const ItemAsset& asset) {
    auto path = TRY(resolve_item_asset_file_path(store, asset.relative_path));
    struct stat info {};
    // Any stat failure counts as absent, but a read that fails after this point is returned as an
    // error, not as false.
    if (::stat(path.c_str(), &info) != 0) return false;
    auto bytes = TRY(read_asset_bytes(path, asset));
    return static_cast<bool>(verify_item_asset_checksum(asset, bytes));
}

Result<Bytes> read_verified_item_asset(const LocalStore& store, const ItemAsset& asset) {
    auto path = TRY(resolve_item_asset_file_path(store, asset.relative_path));
    auto bytes = TRY(read_asset_bytes(path, asset));
    TRY(verify_item_asset_checksum(asset, bytes));
    return bytes;
}

}  // namespace marlinde
