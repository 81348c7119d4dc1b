#include "core/store_facade/backup/import_recovery.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/assets/asset_layout.hpp"
#include "core/assets/asset_write_guard.hpp"
#include "core/assets/file_io.hpp"
#include "core/database_file/file_identity.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/private_files.hpp"
#include "core/store_facade/backup/import_intent.hpp"

namespace marlinde {
namespace {

bool exists_no_follow(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool is_directory_no_follow(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<void> rename_directory(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return Error("move " + from.string() + " to " + to.string(), errno_error(errno));
    return ok();
}

// "assets" itself may be gone too (removed by hand after the crash).
Result<void> create_asset_root(const AssetSwapPaths& paths) {
    return context(create_private_directories(paths.live.parent_path()),
                   [&] { return "create asset root " + paths.live.parent_path().string(); });
}

// Moves into `to` every entry of `from` that `to` lacks, folder by folder;
// what both hold stays in `from`. Another handle may have written files into
// a folder of the swap after the crash (a capture recreating "assets/items").
Result<void> merge_into(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::directory_iterator entries(from, error);
    if (error) return Error("read " + from.string(), Error(error.message()));
    for (const auto& entry : entries) {
        auto target = to / entry.path().filename();
        if (!exists_no_follow(target))
            TRY(rename_directory(entry.path(), target));
        else if (is_directory_no_follow(entry.path()) && is_directory_no_follow(target))
            TRY(merge_into(entry.path(), target));
    }
    return ok();
}

// The database holds the archive's rows: the archive's files go in place.
Result<void> roll_forward(const AssetSwapPaths& paths) {
    if (!exists_no_follow(paths.staged)) return ok();  // the swap's last rename was done
    TRY(create_asset_root(paths));
    if (exists_no_follow(paths.live)) {
        if (exists_no_follow(paths.parked)) {
            // Recreated after the crash: what it holds beyond the archive's files moves over.
            TRY(merge_into(paths.live, paths.staged));
            TRY(rename_directory(paths.live, paths.staging_directory / "recreated-assets-items"));
        } else {
            TRY(rename_directory(paths.live, paths.parked));
        }
    }
    return rename_directory(paths.staged, paths.live);
}

// The replacement never committed, or the import put the old rows back: the
// profile's own files, if they were parked, go back.
Result<void> roll_back(const AssetSwapPaths& paths) {
    if (!exists_no_follow(paths.parked)) return ok();
    if (!exists_no_follow(paths.live)) {
        TRY(create_asset_root(paths));
        return rename_directory(paths.parked, paths.live);
    }
    return merge_into(paths.parked, paths.live);
}

enum class Settled { Already, Finished, Undone };

Result<Settled> recover(LocalStore& store, const std::filesystem::path& database) {
    // Held until the intent is gone: an import's swap in another process is
    // never taken for an interrupted one.
    auto guard = TRY(acquire_asset_write_guard(database));
    auto intent = TRY(read_import_intent(database));
    if (!intent) return Settled::Already;  // another handle settled it meanwhile
    auto data_directory = data_directory_of(database);
    auto paths =
        asset_swap_paths(data_directory.empty() ? std::filesystem::path(".") : data_directory, intent->staging);
    auto stored = TRY(load_import_intent_id(store));
    bool committed = stored && *stored == intent->id;
    TRY(committed ? roll_forward(paths) : roll_back(paths));
    std::error_code error;
    std::filesystem::remove_all(paths.staging_directory, error);
    if (error)
        return Error("remove backup import staging directory " + paths.staging_directory.string(),
                     Error(error.message()));
    // An id left by an earlier import whose intent is gone means nothing either.
    if (stored) TRY(clear_import_intent_id(store));
    TRY(remove_import_intent(database));
    return committed ? Settled::Finished : Settled::Undone;
}

}  // namespace

bool finish_interrupted_backup_import(LocalStore& store) {
    if (!store.database_path() || database_file::is_special_database_path(*store.database_path())) return true;
    const auto& database = *store.database_path();
    if (!exists_no_follow(import_intent_path(database))) return true;
    auto recovered = recover(store, database);
    if (!recovered) {
        log_message(LogLevel::Warn, kAssetsLogTarget,
                    "interrupted backup import could not be settled: " + recovered.error().joined());
        return false;
    }
    if (*recovered == Settled::Finished)
        log_message(LogLevel::Info, kAssetsLogTarget,
                    "interrupted backup import finished: the archive's attachment files are in place");
    if (*recovered == Settled::Undone)
        log_message(LogLevel::Info, kAssetsLogTarget,
                    "interrupted backup import undone: the profile's own attachment files are in place");
    return true;
}

}  // namespace marlinde
