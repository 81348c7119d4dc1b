/*
 * Keeps fetched asset bytes in a per-position staging folder until they can be linked to their
 * final places in the store. Bytes enter through stage, which checks them and names the file by
 * its digest; availability then tells whether an asset is in place, blocked, marked unavailable or
 * staged, and place links the staged file to its destination. An open folder carries a shared lock
 * for as long as its descriptor lives, and removal needs the exclusive lock, so a folder in use
 * survives clean-up. discard drops one folder, while remove_abandoned_asset_staging sweeps those
 * whose position no longer matches the sync state.
 */
#include "core/store_facade/sync_apply/pulled_file_staging.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "core/assets/asset_layout.hpp"
#include "core/assets/file_io.hpp"
#include "core/assets/path_components.hpp"
#include "core/assets/sha256.hpp"
#include "core/private_files.hpp"
#include "core/store_facade/open_assets/asset_access.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/waiting_events.hpp"

namespace marlinde {
namespace {

std::filesystem::path data_directory_or_here(const std::filesystem::path& data_directory) {
    return data_directory.empty() ? std::filesystem::path(".") : data_directory;
}

// The folder's lock, taken without waiting; -1 when it cannot be had or the
// folder is gone. The lock is checked to belong to what stands at `path`
// now: a removal may take a folder away between its opening and its locking.
int lock_folder(const std::filesystem::path& path, int operation) {
    // O_NOFOLLOW refuses a symbolic link standing at the folder's own name, so neither the lock
    // nor a later removal acts on a directory elsewhere.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat locked {
    }, named{};
    // Equal device and inode numbers show that the locked directory is still the one the name
    // leads to. Without this, a lock could be held on a deleted folder while files went into a new
    // one of the same name.
    if (::flock(fd, operation | LOCK_NB) != 0 || ::fstat(fd, &locked) != 0 || ::lstat(path.c_str(), &named) != 0 ||
        locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the folder when nobody else uses it.
void remove_unused_folder(const std::filesystem::path& path) {
    // The exclusive lock fails while any other descriptor holds the shared one, even a descriptor
    // of this same process.
    int fd = lock_folder(path, LOCK_EX);
    if (fd < 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    ::close(fd);  // the lock goes last, with the folder already gone
}

enum class Standing { Nothing, Matching, Other };

// Uses lstat, so a symbolic link counts as Other even when its target has the right bytes. The
// size is compared before anything is read, which spares hashing a file that cannot match. A
// failure to inspect or read is an error and not Other, so holds does not delete a file merely
// because it could not be read.
Result<Standing> what_stands_at(const std::filesystem::path& path, const ItemAsset& asset) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return Standing::Nothing;
        return Error("inspect item asset " + path.string(), errno_error(errno));
    }
    if (!S_ISREG(info.st_mode) || info.st_size != asset.size_bytes) return Standing::Other;
    auto bytes = TRY(context(read_regular_file(path, static_cast<std::uint64_t>(asset.size_bytes) + 1),
                             [&] { return "read item asset " + path.string(); }));
    return verify_item_asset_checksum(asset, bytes) ? Standing::Matching : Standing::Other;
}

// Links `from` to `to` unless something stands there; across file systems a
// copy takes the link's place, written beside `to` first.
Result<bool> link_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // link fails with EEXIST where a rename would replace the file, so checking and installing are
    // one atomic step.
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    // These three mean that a hard link is impossible here: different file systems, links not
    // permitted, or too many links on the file. Other errors would hit the copy as well and are
    // returned.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK) return Error("link " + to.string(), errno_error(errno));
    auto bytes = TRY(read_regular_file(from, std::uint64_t{1} << 32));
    auto temporary = temporary_sibling(to, "asset");
    TRY(write_private_file(temporary, bytes));
    bool linked = ::link(temporary.c_str(), to.c_str()) == 0;
    // Saved at once, because removing the temporary file may change errno.
    int link_error = errno;
    remove_file_quietly(temporary);
    if (linked) return true;
    if (link_error == EEXIST) return false;
    return Error("link " + to.string(), errno_error(link_error));
}

}  // namespace

// Closing the descriptor releases the shared lock but leaves the folder on disk, so a later object
// with the same position can use what was already staged.
PulledFileStaging::~PulledFileStaging() {
    if (folder_fd_ >= 0) ::close(folder_fd_);
}

// Creates and locks the folder on first use; later calls return the stored path. folder_fd_
// doubles as the sign that the folder is open.
Result<std::filesystem::path> PulledFileStaging::folder() {
    if (folder_fd_ >= 0) return folder_;
    auto base = data_directory_or_here(TRY(asset_data_directory(store_)));
    auto path = base / (std::string(kPulledFileStagingPrefix) + position_);
    // A removal may take the folder between its creation and its locking.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // EEXIST is accepted, since the folder may remain from an earlier run or be shared with
        // another object at the same position.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return Error("create asset staging folder " + path.string(), errno_error(errno));
        folder_fd_ = lock_folder(path, LOCK_SH);
        if (folder_fd_ >= 0) {
            folder_ = std::move(path);
            return folder_;
        }
    }
    return Error("create asset staging folder " + path.string(), Error("the folder was taken away each time"));
}

Result<std::filesystem::path> PulledFileStaging::staged_path(const ItemAsset& asset) {
    // The checksum becomes a file name, so it must be plain hex before it is joined to the folder;
    // separators or dots could lead outside it.
    if (!is_sha256_hex(asset.sha256)) return Error("item asset " + asset.id + " has an invalid checksum");
    return TRY(folder()) / asset.sha256;
}

// Files left by an earlier run are hashed once, then remembered in verified_ by digest. Two assets
// with equal content therefore share one staged file and one check.
Result<bool> PulledFileStaging::holds(const ItemAsset& asset) {
    if (verified_.contains(asset.sha256)) return true;
    if (!is_sha256_hex(asset.sha256)) return false;
    auto path = TRY(staged_path(asset));
    auto standing = TRY(what_stands_at(path, asset));
    if (standing == Standing::Other) remove_file_quietly(path);  // cut short or damaged: fetched again
    if (standing != Standing::Matching) return false;
    verified_.insert(asset.sha256);
    return true;
}

Result<void> PulledFileStaging::stage(const ItemAsset& asset, ByteView bytes) {
    TRY(verify_item_asset_checksum(asset, bytes));
    auto path = TRY(staged_path(asset));
    // Written whole under a name of its own first: a file under its digest is complete.
    auto temporary = temporary_sibling(path, "staged");
    TRY(context(write_private_file(temporary, bytes), [&] { return "stage item asset " + asset.id; }));
    auto renamed = rename_replacing(temporary, path);
    if (!renamed) {
        remove_file_quietly(temporary);
        return context(std::move(renamed), [&] { return "stage item asset " + asset.id; });
    }
    verified_.insert(asset.sha256);
    // Marks are kept by asset id, not by digest, so staging one asset leaves the mark of another
    // with the same content.
    unavailable_.erase(asset.id);
    reasons_.erase(asset.id);
    return ok();
}

void PulledFileStaging::mark_unavailable(const ItemAsset& asset, Availability why, std::optional<std::string> reason) {
    unavailable_[asset.id] = why;
    if (reason)
        reasons_[asset.id] = std::move(*reason);
    else
        reasons_.erase(asset.id);
}

std::optional<std::string> PulledFileStaging::unavailable_reason(const ItemAsset& asset) {
    if (auto reason = reasons_.find(asset.id); reason != reasons_.end()) return reason->second;
    return std::nullopt;
}

void PulledFileStaging::hand_over(const ItemAsset& asset, PulledFileStaging& to) {
    if (!verified_.contains(asset.sha256)) return;
    auto from = staged_path(asset);
    auto into = to.staged_path(asset);
    // If something already stands at the target name, the link reports false and the digest is not
    // marked verified; the receiver's own holds then checks that file.
    if (!from || !into) return;
    // Best effort: a file not handed over is fetched again.
    if (auto linked = link_without_replacing(*from, *into); linked && *linked) to.verified_.insert(asset.sha256);
}

// The order decides the answer: a file at the final place wins over a mark, and a mark wins over a
// staged file. Only failures while looking at the final place are turned into BadSyncEvent here;
// those from holds keep their kind.
Result<PulledAssetFiles::Availability> PulledFileStaging::availability(const ItemAsset& asset) {
    auto looked = look_at_place(asset);
    if (!looked) return std::move(looked).error().with_kind(ErrorKind::BadSyncEvent);
    if (*looked != Availability::Unavailable) return looked;
    if (auto why = unavailable_.find(asset.id); why != unavailable_.end()) return why->second;
    return TRY(holds(asset)) ? Availability::Staged : Availability::Unavailable;
}

// What stands at the asset's place: InPlace, Occupied, or Unavailable for nothing.
Result<PulledAssetFiles::Availability> PulledFileStaging::look_at_place(const ItemAsset& asset) {
    auto path = TRY(resolve_item_asset_file_path(store_, asset.relative_path));
    // PATH_MAX counts the terminating null. Where it is 4096, a path of 4095 bytes passes and one
    // of 4096 is refused.
    if (path.native().size() >= PATH_MAX)
        return Error("attachment " + asset.id + " has a path longer than this system takes");
    switch (TRY(what_stands_at(path, asset))) {
        case Standing::Matching: return Availability::InPlace;
        case Standing::Other: return Availability::Occupied;
        case Standing::Nothing: break;
    }
    return Availability::Unavailable;
}

Result<void> PulledFileStaging::place(const ItemAsset& asset) {
    auto placed = put_in_place(asset);
    if (!placed && !placed.error().is(ErrorKind::BadSyncEvent))
        return std::move(placed).error().with_kind(ErrorKind::BadSyncEvent);
    return placed;
}

Result<void> PulledFileStaging::put_in_place(const ItemAsset& asset) {
    auto path = TRY(resolve_item_asset_file_path(store_, asset.relative_path));
    auto parent = posix_parent(path);
    if (!parent) return Error("item asset path has no parent directory");
    TRY(context(create_private_directories(*parent),
                [&] { return "create item asset directory " + parent->string(); }));
    auto staged = TRY(staged_path(asset));
    if (TRY(context(link_without_replacing(staged, path), [&] { return "install item asset " + path.string(); }))) {
        // Only files this object linked itself are recorded, so remove_placed does not touch one
        // that was already there.
        placed_.push_back(std::move(path));
        return ok();
    }
    // Another pass of this profile placed the same file meanwhile: it stays.
    if (TRY(what_stands_at(path, asset)) == Standing::Matching) return ok();
    return Error("another file stands at the place of attachment " + asset.id, ErrorKind::BadSyncEvent);
}

void PulledFileStaging::remove_placed() {
    for (const auto& path : placed_) remove_file_quietly(path);
}

void PulledFileStaging::discard() {
    if (folder_fd_ < 0) {
        auto data_directory = asset_data_directory(store_);
        if (!data_directory) return;
        folder_ = data_directory_or_here(*data_directory) / (std::string(kPulledFileStagingPrefix) + position_);
    } else {
        ::close(folder_fd_);
        folder_fd_ = -1;
    }
    remove_unused_folder(folder_);
    // The digests vouch for files that may now be gone; keeping them would make holds answer true
    // without looking.
    verified_.clear();
}

std::string staging_position_after(std::int64_t cursor) { return std::to_string(cursor); }

// When the data directory, sync state or listing cannot be read, nothing is removed, since it is
// then unknown which folders are still needed.
void remove_abandoned_asset_staging(LocalStore& store) {
    auto data_directory = asset_data_directory(store);
    if (!data_directory) return;
    auto state = load_sync_state(store);
    if (!state) return;
    const std::string current = staging_position_after(state->last_pulled_server_seq);
    auto waiting = waiting_item_ids(store);
    // A failed lookup counts as changes waiting, which keeps the waiting folder.
    const bool changes_wait = !waiting || !waiting->empty();
    std::error_code error;
    std::filesystem::directory_iterator entries(data_directory_or_here(*data_directory), error);
    if (error) return;
    // Collected first and removed afterwards, so the directory is not altered while it is being
    // listed.
    std::vector<std::filesystem::path> abandoned;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().native();
        if (!name.starts_with(kPulledFileStagingPrefix)) continue;
        std::string_view position = std::string_view(name).substr(kPulledFileStagingPrefix.size());
        // With a last pulled sequence of 42, the folder ending in 42 stays and one ending in 41
        // goes. The snapshot folder stays only while a bootstrap is pending.
        bool in_use = position == current || (state->bootstrap_pending && position == kSnapshotStagingPosition) ||
                      (changes_wait && position == kWaitingStagingPosition);
        if (!in_use) abandoned.push_back(entry.path());
    }
    for (const auto& path : abandoned) remove_unused_folder(path);
}

}  // namespace marlinde
