/*
 * Collects fetched files in a locked staging folder and later moves them to their final paths
 * under the asset write guard. stage() verifies and writes each file, creating the folder through
 * folder() on first use; install() then takes the guard and renames the files into place. The
 * folder's flock marks a live owner, so remove_abandoned_asset_staging can tell leftovers from
 * folders in use. Destructors undo what was not finished: one drops the staging folder, the other
 * the installed files that were not kept.
 */
#include "core/store_facade/open_assets/asset_staging.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/assets/asset_layout.hpp"
#include "core/assets/file_io.hpp"
#include "core/assets/path_components.hpp"
#include "core/ids.hpp"
#include "core/private_files.hpp"
#include "core/store_facade/open_assets/asset_access.hpp"

namespace marlinde {
namespace {

constexpr int kFolderAttempts = 16;

// An empty path means the current directory, but a directory iterator cannot open an empty path,
// so it is spelled out.
std::filesystem::path data_directory_or_here(const std::filesystem::path& data_directory) {
    return data_directory.empty() ? std::filesystem::path(".") : data_directory;
}

// The folder's lock, taken without waiting; -1 when another holds it or the
// folder is gone. The lock is checked to belong to what stands at `path`
// now: a clean-up may remove a folder between its creation and its locking.
int lock_folder(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat locked {
    }, named{};
    // Compares device and inode of the locked folder with what the path names now. If they differ,
    // the lock is on a folder already removed and protects nothing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &locked) != 0 || ::lstat(path.c_str(), &named) != 0 ||
        locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void remove_folder(const std::filesystem::path& path, int fd) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    ::close(fd);  // the lock goes last, with the folder already gone
}

bool stands_at(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

// The body runs before the members are destroyed, so the files go while guard_ is still held. A
// moved-from object has an empty list and removes nothing.
InstalledAssetFiles::~InstalledAssetFiles() {
    for (const auto& path : moved_) remove_file_quietly(path);
}

AssetStaging::~AssetStaging() {
    if (folder_fd_ >= 0) remove_folder(folder_, folder_fd_);
}

Result<std::filesystem::path> AssetStaging::folder() {
    if (folder_fd_ >= 0) return folder_;
    auto base = data_directory_or_here(TRY(asset_data_directory(store_)));
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        auto path = base / (std::string(kAssetStagingPrefix) + make_uuid_v4());
        if (::mkdir(path.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return Error("create asset staging folder " + path.string(), errno_error(errno));
        }
        // A clean-up may have taken the new folder before it was locked. folder_fd_ is then -1
        // again, and the next round tries a new name.
        folder_fd_ = lock_folder(path);
        if (folder_fd_ >= 0) {
            folder_ = std::move(path);
            return folder_;
        }
    }
    return Error("create asset staging folder in " + base.string(), Error("every folder made was taken away"));
}

Result<void> AssetStaging::stage(const ItemAsset& asset, ByteView bytes) {
    TRY(verify_item_asset_checksum(asset, bytes));
    // Files are named by their position, 0, 1 and so on, so no name from the record enters the
    // staging path.
    auto path = TRY(folder()) / std::to_string(staged_.size());
    TRY(context(write_private_file(path, bytes), [&] { return "stage item asset " + asset.id; }));
    // Recorded only after the write succeeded, so holds() does not report a file whose bytes
    // failed to arrive.
    staged_paths_.insert(asset.relative_path);
    staged_.push_back(Staged{asset, std::move(path)});
    return ok();
}

// On any early error return, the local result is destroyed: files moved so far are removed again,
// then the guard is released.
Result<InstalledAssetFiles> AssetStaging::install() {
    InstalledAssetFiles installed;
    if (staged_.empty() && in_place_.empty()) return installed;
    installed.guard_.emplace(TRY(acquire_asset_write_guard(store_)));
    for (const Staged& staged : staged_) {
        // Another pass of this profile may have brought the same file meanwhile.
        if (TRY(has_verified_item_asset_file(store_, staged.asset))) continue;
        auto path = TRY(resolve_item_asset_file_path(store_, staged.asset.relative_path));
        auto parent = posix_parent(path);
        if (!parent) return Error("item asset path has no parent directory");
        TRY(context(create_private_directories(*parent),
                    [&] { return "create item asset directory " + parent->string(); }));
        TRY(context(rename_replacing(staged.path, path), [&] { return "install item asset " + path.string(); }));
        // Only files moved by this call are listed. One skipped above as already present is not
        // ours to delete if the apply fails.
        installed.moved_.push_back(std::move(path));
    }
    for (const ItemAsset& asset : in_place_) {
        // Checks presence only; the contents were matched before expect_in_place() was called.
        if (!stands_at(TRY(resolve_item_asset_file_path(store_, asset.relative_path))))
            return Error("item asset " + asset.id + " file disappeared before it was registered");
    }
    return installed;
}

void remove_abandoned_asset_staging(const LocalStore& store) {
    auto data_directory = asset_data_directory(store);
    if (!data_directory) return;
    std::error_code error;
    std::filesystem::directory_iterator entries(data_directory_or_here(*data_directory), error);
    if (error) return;
    // The folders are collected first, so that nothing is deleted while the iterator is still
    // reading the directory.
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : entries)
        if (entry.path().filename().native().starts_with(kAssetStagingPrefix)) folders.push_back(entry.path());
    for (const auto& path : folders) {
        // A folder in use is locked by its owner, so this gives -1 and the folder stays.
        int fd = lock_folder(path);
        if (fd >= 0) remove_folder(path, fd);
    }
}

}  // namespace marlinde
