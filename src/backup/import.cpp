/*
 * Replaces a profile's database rows and attachment folder with those of a backup archive, or
 * reads only an archive's summary. An import opens the archive, takes a rollback snapshot, stages
 * the attachments inside the data directory, writes an intent, replaces the rows and swaps the
 * folders by rename. The order matters: the snapshot has to exist before the rows change, and the
 * staged files before the intent names their directory. A failed swap leads to restoring the
 * snapshot, while failures after the swap are logged or ignored.
 */
#include "backup/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "backup/abandoned_work.hpp"
#include "backup/pretty_json.hpp"
#include "core/assets/asset_layout.hpp"
#include "core/assets/asset_write_guard.hpp"
#include "core/assets/path_components.hpp"
#include "core/ids.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/private_files.hpp"
#include "core/store_facade/backup/backup_store.hpp"
#include "core/store_facade/backup/import_intent.hpp"
#include "core/store_facade/open_assets/asset_cleanup.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/timestamps.hpp"
#include "core/unicode.hpp"

namespace marlinde::backup {
namespace {

// Lies directly inside the staging directory. After a failed swap, replace_and_swap looks for it
// there to learn whether the previous files were moved back.
constexpr std::string_view kParkedAssets = "previous-assets-items";

// Reads errno, so it belongs right after the failed call, before another call can overwrite the
// value.
Error errno_error() { return Error(std::strerror(errno)); }

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool exists_no_follow(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

Result<void> inject(const BackupImportOptions& options, ImportFaultPoint point) {
    if (options.inject_fault) return options.inject_fault(point);
    return ok();
}

Result<void> copy_stream(int from, int to) {
    // In-kernel copy where the file systems allow it, plain reads and writes otherwise.
    while (true) {
        // Null offsets make the kernel use and advance the file positions of both descriptors, so
        // the plain loop below carries on where this one stopped. A call may copy less than the 1
        // GiB asked for; only a return of 0 means the end of the source.
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) return ok();
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
        return errno_error();
    }
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno_error();
        if (n == 0) return ok();
        // write may take only part of the buffer: with 65536 bytes read and 40000 written, the
        // next round writes the remaining 25536.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno_error();
            done += w;
        }
    }
}

Result<void> stage_one(const std::filesystem::path& source, const std::filesystem::path& destination) {
    int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return Error("open " + source.string(), errno_error());
    archive::FileDescriptor owned_from(from);
    int to = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (to < 0) return Error("create " + destination.string(), errno_error());
    archive::FileDescriptor owned_to(to);
    auto copied = copy_stream(from, to);
    // Closed by hand because close can report a write error that surfaces late; left to the
    // destructor, that error would not reach the caller.
    if (copied) copied = owned_to.close();
    return context(std::move(copied), [&] { return "copy " + source.string() + " to " + destination.string(); });
}

// Compares device numbers, because rename cannot cross file systems. A path that cannot be
// examined gives false, which sends stage_backup_assets to copying.
bool same_file_system(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

std::string joined(const Error& error) { return error.joined(": "); }

void checkpoint(const BackupImportOptions& options, ImportCheckpoint point) {
    if (options.checkpoint) options.checkpoint(point);
}

// The replacement and the attachment swap, recoverable at every moment: the
// intent file is on disk before the replacement commits (with its id inside
// the same transaction) and goes only once the files are in place, so that a
// store open after a crash anywhere in between finishes or undoes the swap.
// No capture of any store handle writes attachment files meanwhile.
Result<void> replace_and_swap(LocalStore& store, StagedProfileAssets& staged, const BackupArchiveData& data,
                              const std::filesystem::path& rollback_path, const BackupImportOptions& options) {
    constexpr std::string_view kReplace = "replace local data from backup archive";
    const auto& database = *store.database_path();  // staging succeeded: the store has a file
    // Held until this function returns, so it covers the replacement, both renames and a rollback.
    auto guard = TRY(context(acquire_asset_write_guard(store), std::string(kReplace)));
    BackupImportIntent intent{make_uuid_v4(), staged.directory.path().filename().string()};
    TRY(context(write_import_intent(database, intent), std::string(kReplace)));
    checkpoint(options, ImportCheckpoint::IntentWritten);
    // If the replacement fails, no folder has been moved yet, so dropping the intent is enough;
    // the staging directory still belongs to the caller's StagedProfileAssets.
    if (auto replaced = replace_local_data_from_backup(store, data.space_types, data.spaces, data.items, intent.id);
        !replaced) {
        (void)remove_import_intent(database);
        return Error(std::string(kReplace), std::move(replaced).error());
    }
    checkpoint(options, ImportCheckpoint::Replaced);

    // From here the archive's rows are committed, so a failed swap must also bring the old rows
    // back, or the database would describe files that are not there.
    if (auto activated = activate_staged_backup_assets(store, staged, options); !activated) {
        auto restored = inject(options, ImportFaultPoint::RestoreDatabase);
        // The snapshot was taken before the intent existed, so restoring it also takes the
        // intent's id out of the database.
        if (restored) restored = restore_sqlite_database(store, rollback_path);
        bool parked = exists_no_follow(staged.directory.path() / kParkedAssets);
        if (parked || !restored) {
            // Kept with the intent: the next store open moves the parked
            // files back, or (the database still holding the archive's rows)
            // puts the staged files in place.
            (void)staged.directory.release();
        } else {
            staged.directory = TempDirectory();
            (void)remove_import_intent(database);
        }
        // The activation error stays the cause in both cases; the chain of a failed restore is
        // flattened into the message so that neither is lost.
        if (restored) return Error("restore backup asset files", std::move(activated).error());
        return Error("restore backup asset files; rollback restore failed: " + joined(restored.error()),
                     std::move(activated).error());
    }
    staged.directory = TempDirectory();
    // The id goes before the intent file: with the file removed first, a crash in between would
    // leave an id in the database that no intent file matches.
    if (auto cleared = clear_import_intent_id(store); !cleared) {
        // The files are in place; the next open removes the id and the file.
        log_message(LogLevel::Warn, kAssetsLogTarget,
                    "clear backup import intent failed: " + cleared.error().message());
        return ok();
    }
    checkpoint(options, ImportCheckpoint::IntentCleared);
    (void)remove_import_intent(database);
    return ok();
}

}  // namespace

std::filesystem::path rollback_snapshot_path(const std::filesystem::path& database_path) {
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto day = std::chrono::floor<std::chrono::days>(now);
    std::chrono::year_month_day date{day};
    std::chrono::hh_mm_ss clock{now - day};
    // Fixed widths with leading zeros turn 9:05:02 into "090502", so the names in one folder sort
    // by time. The clock counts UTC, so the local time zone plays no part.
    std::string stamp = fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", static_cast<int>(date.year()),
                                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                    clock.hours().count(), clock.minutes().count(), clock.seconds().count());
    // Cuts the prefix "x" and the separator after it; the length 2 fits a one-letter prefix only.
    // The uuid keeps two snapshots of the same second apart.
    std::string uuid = make_id("x").substr(2);
    std::string name = "marlinde.rollback-" + stamp + "-" + uuid + ".sqlite";
    auto parent = posix_parent(database_path);
    if (!parent) return std::filesystem::path(".") / name;
    return parent->empty() ? std::filesystem::path(name) : *parent / name;
}

Result<StagedProfileAssets> stage_backup_assets(const LocalStore& store, const StagedAssetMap& staged,
                                                const FreeSpaceProbe& free_space, bool allow_move) {
    auto data_directory = TRY(asset_data_directory(store));
    std::filesystem::path root = data_directory.empty() ? std::filesystem::path(".") : data_directory;
    TRY(context(create_private_directories(root), [&] { return "create profile data root " + root.string(); }));
    // Staged files on the profile's own file system are moved, not copied:
    // the reader's staging is dropped right after. A copy needs room first.
    bool move = allow_move && !staged.empty() && same_file_system(staged.begin()->second.path, root);
    std::uint64_t bytes = 0;
    for (const auto& [name, file] : staged) bytes += file.size;
    // A move needs no extra room. Two files of 3 and 5 MB that must be copied ask for 8 MB before
    // the first one is copied.
    if (!move && bytes > 0) TRY(require_free_space(free_space, root, bytes));
    // Created inside the data root so that the final swap can be a rename within one file system.
    auto directory = TRY(context(TempDirectory::create_in(root, WorkKind::Import),
                                 [&] { return "create profile temp directory " + root.string(); }));
    // Made even for an archive without attachments, so that activation has a folder to rename; the
    // profile then ends up with an empty one.
    auto assets_items = directory.path() / "assets" / "items";
    TRY(context(create_private_directories(assets_items),
                [&] { return "create staged asset directory " + assets_items.string(); }));
    for (const auto& [name, file] : staged) {
        auto destination = directory.path() / name;
        auto parent = destination.parent_path();
        TRY(context(create_private_directories(parent),
                    [&] { return "create staged backup asset directory " + parent.string(); }));
        // A failed rename is no error here: the file is copied instead.
        if (move && std::rename(file.path.c_str(), destination.c_str()) == 0) continue;
        TRY(context(stage_one(file.path, destination), [&] { return "stage backup asset " + destination.string(); }));
    }
    return StagedProfileAssets{std::move(directory), std::move(assets_items)};
}

// Swaps the folders with two renames, live to parked and staged to live. Each is atomic, but
// between them the profile has no attachment folder, so replace_and_swap keeps an intent on disk
// around the call.
Result<void> activate_staged_backup_assets(const LocalStore& store, const StagedProfileAssets& staged,
                                           const BackupImportOptions& options) {
    auto data_directory = TRY(asset_data_directory(store));
    auto asset_root = data_directory / "assets";
    auto live = asset_area(data_directory);
    TRY(context(create_private_directories(asset_root), [&] { return "create asset root " + asset_root.string(); }));
    auto parked = staged.directory.path() / kParkedAssets;
    bool moved_aside = false;
    // A profile may have no attachment folder yet; then nothing is parked and there is nothing to
    // move back.
    if (exists_no_follow(live)) {
        if (std::rename(live.c_str(), parked.c_str()) != 0)
            return Error("move existing backup asset directory " + live.string(), errno_error());
        moved_aside = true;
        checkpoint(options, ImportCheckpoint::PreviousParked);
    }
    auto activated = inject(options, ImportFaultPoint::MoveStagedAssets);
    if (activated && std::rename(staged.assets_items.c_str(), live.c_str()) != 0) activated = errno_error();
    if (!activated) {
        // Having parked nothing counts as moved back, so the error text mentions a leftover folder
        // only when there is one.
        auto moved_back = moved_aside ? inject(options, ImportFaultPoint::MoveBackPreviousAssets) : ok();
        if (moved_aside && moved_back && std::rename(parked.c_str(), live.c_str()) != 0) moved_back = errno_error();
        Error cause = std::move(activated).error();
        // The parked folder holds the profile's only copy of its files: it
        // stays where it is, and the message says where that is.
        if (!moved_back)
            cause = Error(fmt::format("{}; the previous attachment files stay at {} (moving them back failed: {})",
                                      cause.joined(), parked.string(), moved_back.error().joined()));
        return Error("activate staged backup asset directory " + live.string(), std::move(cause));
    }
    checkpoint(options, ImportCheckpoint::Activated);
    // The previous files are deleted only now that the new folder is in place. A failure here is
    // logged and not returned, because an error would make the caller restore the old database
    // beside the new files.
    if (moved_aside) {
        std::error_code error;
        std::filesystem::remove_all(parked, error);
        if (error)
            log_message(LogLevel::Warn, kAssetsLogTarget,
                        "cleanup previous backup asset directory failed: " + error.message());
        checkpoint(options, ImportCheckpoint::PreviousRemoved);
    }
    return ok();
}

Result<BackupImportResult> import_backup_archive_detailed(LocalStore& store, const std::filesystem::path& database_path,
                                                          const std::filesystem::path& input, bool confirm_replace,
                                                          const BackupImportOptions& options) {
    // Read before the replacement, so that the token entry deleted at the end belongs to the user
    // the store had until now. If the state cannot be loaded, no entry is deleted.
    std::optional<std::string> user_id;
    if (auto state = load_sync_state(store)) user_id = state->user_id;
    if (!confirm_replace) return Error("backup import requires --confirm-replace");
    remove_abandoned_backup_work(store);

    StagingOptions staging{std::nullopt, options.free_space};
    if (store.database_path()) staging.fallback_directory = data_directory_of(*store.database_path());
    if (staging.fallback_directory && staging.fallback_directory->empty()) staging.fallback_directory = ".";
    auto opened = TRY(open_backup_archive(input, staging));
    checkpoint(options, ImportCheckpoint::ArchiveRead);

    auto rollback_path = rollback_snapshot_path(database_path);
    // The snapshot file is left in place after a successful import too, and its path goes into the
    // result.
    TRY(context(snapshot_sqlite_database(store, rollback_path), "create rollback snapshot before backup import"));
    checkpoint(options, ImportCheckpoint::RollbackTaken);

    auto stage = [&]() -> Result<StagedProfileAssets> {
        TRY(inject(options, ImportFaultPoint::StageAssets));
        return stage_backup_assets(store, opened.staged.files, options.free_space);
    };
    auto staged = TRY(context(stage(), "stage backup asset files"));
    {
        // Dropped now: the copy beside the profile is all the import needs.
        StagedBackupAssets done = std::move(opened.staged);
    }
    checkpoint(options, ImportCheckpoint::AssetsStaged);

    // Past this line the import has succeeded, and the two cleanups can only produce warnings.
    TRY(replace_and_swap(store, staged, opened.data, rollback_path, options));

    auto orphans = inject(options, ImportFaultPoint::OrphanCleanup);
    if (orphans)
        if (auto cleaned = cleanup_orphan_item_asset_files(store); !cleaned) orphans = std::move(cleaned).error();
    if (!orphans)
        log_message(LogLevel::Warn, kAssetsLogTarget,
                    "orphan asset cleanup after backup import failed: " + orphans.error().message());
    auto thumbnails = inject(options, ImportFaultPoint::ThumbnailCleanup);
    if (thumbnails)
        if (auto cleaned = cleanup_stale_item_asset_thumbnails(store, kThumbnailCacheHighMark, kThumbnailCacheLowMark);
            !cleaned)
            thumbnails = std::move(cleaned).error();
    if (!thumbnails)
        log_message(LogLevel::Warn, kAssetsLogTarget,
                    "thumbnail cache cleanup after backup import failed: " + thumbnails.error().message());

    BackupImportResult result{with_replacement_characters(input.string()),
                              with_replacement_characters(rollback_path.string()), std::move(opened.summary)};
    // Comes last, so an import that fails leaves the token entry alone.
    if (user_id && options.delete_sync_token) (void)options.delete_sync_token(*user_id);
    return result;
}

Result<BackupArchiveSummary> inspect_backup_archive_detailed(const std::filesystem::path& input) {
    // The attachment files are measured and hashed as they stream past; none is written.
    StagingOptions measure_only;
    measure_only.stage_assets = false;
    auto opened = TRY(open_backup_archive(input, measure_only));
    return std::move(opened.summary);
}

Result<BackupImportResult> import_backup_archive(LocalStore& store, const std::filesystem::path& database_path,
                                                 const std::filesystem::path& input, bool confirm_replace,
                                                 const BackupImportOptions& options) {
    auto result = import_backup_archive_detailed(store, database_path, input, confirm_replace, options);
    // Builds a new error from the outer message and kind, which drops the chain of causes.
    if (!result) return Error(result.error().message(), result.error().kind());
    return result;
}

Result<BackupArchiveSummary> inspect_backup_archive(const std::filesystem::path& input) {
    auto result = inspect_backup_archive_detailed(input);
    if (!result) return Error(result.error().message(), result.error().kind());
    return result;
}

}  // namespace marlinde::backup
