#pragma once
// Attachment files fetched from elsewhere (Cloud Sync's downloads) on their
// way into the profile. A download may take long, so its bytes go into a
// staging folder of the data directory without the asset write guard; only
// install() takes the guard, to move them into place for the apply that
// registers them, a step that waits on the store alone. Captures, attaches,
// backups and store opens thus never wait for the network.
//
// A staging folder is ".marlinde-sync-staging-<uuid>" directly in the data
// directory, outside the area the orphan clean-up walks, and is locked
// (flock) by its owner for as long as it lives; remove_abandoned_asset_staging
// removes the folders whose owner is gone (a pass that was killed).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/assets/asset_write_guard.hpp"
#include "core/assets/bytes.hpp"
#include "core/error.hpp"
#include "core/records/item_asset.hpp"
#include "core/store.hpp"

namespace marlinde {

inline constexpr std::string_view kAssetStagingPrefix = ".marlinde-sync-staging-";

// The guard and the files install() moved into place under it. Destroyed
// before keep(), it removes those files (their rows were never committed);
// the guard is released last.
class InstalledAssetFiles {
public:
    InstalledAssetFiles() = default;
    InstalledAssetFiles(InstalledAssetFiles&&) = default;
    InstalledAssetFiles& operator=(InstalledAssetFiles&&) = delete;
    ~InstalledAssetFiles();

    // The rows that name the files are committed: the files stay.
    void keep() { moved_.clear(); }

private:
    friend class AssetStaging;
    std::optional<AssetWriteGuard> guard_;
    std::vector<std::filesystem::path> moved_;
};

class AssetStaging {
public:
    explicit AssetStaging(const LocalStore& store) : store_(store) {}
    AssetStaging(const AssetStaging&) = delete;
    AssetStaging& operator=(const AssetStaging&) = delete;
    // Removes the folder with whatever is still staged in it.
    ~AssetStaging();

    // The file of `asset` waits in the folder already.
    bool holds(const ItemAsset& asset) const { return staged_paths_.contains(asset.relative_path); }
    // Checks the bytes against the record's size and SHA-256 and writes them
    // into the folder, which is created on first use.
    Result<void> stage(const ItemAsset& asset, ByteView bytes);
    // `asset`'s file was found in place and matching; install() makes sure it
    // is still there once the guard is held.
    void expect_in_place(const ItemAsset& asset) { in_place_.push_back(asset); }

    // Takes the guard (when anything was staged or expected) and moves each
    // staged file into its place; a file already standing there that matches
    // its record stays as it is. Fails when a file expected in place is gone.
    Result<InstalledAssetFiles> install();
    // install(), then `apply` (the transaction that registers the files)
    // under the guard; the files moved into place stay only when it succeeds.
    template <class Apply>
    auto install_then(Apply&& apply) -> std::invoke_result_t<Apply> {
        auto installed = TRY(install());
        auto applied = std::forward<Apply>(apply)();
        if (applied) installed.keep();
        return applied;
    }

private:
    struct Staged {
        ItemAsset asset;
        std::filesystem::path path;
    };
    Result<std::filesystem::path> folder();

    const LocalStore& store_;
    std::filesystem::path folder_;
    int folder_fd_ = -1;  // holds the folder's lock
    std::vector<Staged> staged_;
    std::unordered_set<std::string> staged_paths_;
    std::vector<ItemAsset> in_place_;
};

// Removes every staging folder of the store's data directory whose lock is
// free. Errors are ignored: this only tidies.
void remove_abandoned_asset_staging(const LocalStore& store);

}  // namespace marlinde
