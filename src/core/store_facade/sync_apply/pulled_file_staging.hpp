#pragma once
// Attachment files fetched from elsewhere (Cloud Sync's downloads) on their
// way into the profile. A download may take long, so its bytes go into a
// staging folder of the data directory without the asset write guard; only
// apply_with_guard() takes the guard, for the transaction that registers the
// files and puts each in place as it accepts its record. Captures, attaches,
// backups and store opens thus never wait for the network.
//
// A staging folder is ".marlinde-sync-staging-<position>" directly in the
// data directory, outside the area the orphan clean-up walks: the position is
// the pull cursor that the page starts after, "snapshot" for a device's
// first snapshot, or "waiting" for the files of the changes that wait for
// theirs (waiting_events.hpp). Its files are named by their SHA-256 and
// outlive a pass that is cut short, so the next pass from the same position
// fetches only what is still missing. Once the position is passed the folder
// is abandoned: the pass that passes it removes it, and so does any store
// open (remove_abandoned_asset_staging). Users hold the folder's lock shared;
// a removal takes it exclusively and leaves a folder in use alone.
//
// A file is put in place only where nothing stands: a pass never overwrites
// or removes a file it did not put there.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/assets/asset_write_guard.hpp"
#include "core/assets/bytes.hpp"
#include "core/error.hpp"
#include "core/records/item_asset.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"

namespace marlinde {

inline constexpr std::string_view kPulledFileStagingPrefix = ".marlinde-sync-staging-";
inline constexpr std::string_view kSnapshotStagingPosition = "snapshot";
inline constexpr std::string_view kWaitingStagingPosition = "waiting";

class PulledFileStaging final : public PulledAssetFiles {
public:
    PulledFileStaging(const LocalStore& store, std::string position) : store_(store), position_(std::move(position)) {}
    PulledFileStaging(const PulledFileStaging&) = delete;
    PulledFileStaging& operator=(const PulledFileStaging&) = delete;
    // Releases the folder's lock; the folder and its files stay.
    ~PulledFileStaging() override;

    // A file with `asset`'s size and SHA-256 waits in the folder.
    Result<bool> holds(const ItemAsset& asset);
    // Checks the bytes against the record's size and SHA-256 and writes them
    // into the folder, which is created on first use.
    Result<void> stage(const ItemAsset& asset, ByteView bytes);
    // The backend has no file for `asset` (Unavailable, with `reason` when
    // its request failed), or not the one its record names (Mismatched):
    // its change waits.
    void mark_unavailable(const ItemAsset& asset, Availability why, std::optional<std::string> reason = {});
    // Gives a file staged here to `to` as well (the files of changes that
    // now wait, before this folder goes); one not staged here is left.
    void hand_over(const ItemAsset& asset, PulledFileStaging& to);

    Result<Availability> availability(const ItemAsset& asset) override;
    Result<void> place(const ItemAsset& asset) override;
    std::optional<std::string> unavailable_reason(const ItemAsset& asset) override;

    // Takes the asset write guard and runs `apply` (the transaction that
    // accepts records and places their files) under it; the files placed
    // stay only when it succeeds.
    template <class Apply>
    auto apply_with_guard(Apply&& apply) -> std::invoke_result_t<Apply> {
        auto guard = TRY(acquire_asset_write_guard(store_));
        auto applied = std::forward<Apply>(apply)();
        if (!applied) remove_placed();
        placed_.clear();
        return applied;
    }

    // The position is passed: the folder goes, unless another pass uses it.
    void discard();

private:
    Result<std::filesystem::path> folder();
    Result<std::filesystem::path> staged_path(const ItemAsset& asset);
    Result<Availability> look_at_place(const ItemAsset& asset);
    Result<void> put_in_place(const ItemAsset& asset);
    void remove_placed();

    const LocalStore& store_;
    std::string position_;
    std::filesystem::path folder_;
    int folder_fd_ = -1;                                         // holds the folder's shared lock
    std::unordered_set<std::string> verified_;                   // SHA-256 texts of files checked in the folder
    std::unordered_map<std::string, Availability> unavailable_;  // by asset id
    std::unordered_map<std::string, std::string> reasons_;       // by asset id: why its request failed
    std::vector<std::filesystem::path> placed_;
};

// The staging position of the page that follows `cursor`.
std::string staging_position_after(std::int64_t cursor);
// Removes every staging folder of the store's data directory whose position
// is not the store's own (its cursor, the snapshot while its bootstrap is
// pending, the waiting files while changes wait) and that nobody uses.
// Errors are ignored: this only tidies.
void remove_abandoned_asset_staging(LocalStore& store);

}  // namespace marlinde
