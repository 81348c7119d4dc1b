/*
 * Deletes files under the data directory that the database no longer accounts for: orphaned item
 * assets, and thumbnails that are stale or exceed the cache's marks. Both cleanups first check
 * that the area is made of plain directories and that the database can be taken as the owner of
 * the files, and otherwise log a warning and report a skip. They then load the set of paths to
 * spare, walk the area removing the rest, and clear empty directories. An error while loading that
 * set ends the run before anything is deleted.
 */
#include "core/store_facade/open_assets/asset_cleanup.hpp"

#include <sys/stat.h>

#include "core/assets/asset_layout.hpp"
#include "core/assets/asset_write_guard.hpp"
#include "core/assets/cleanup_walks.hpp"
#include "core/assets/path_components.hpp"
#include "core/assets/thumbnails.hpp"
#include "core/database_file/file_identity.hpp"
#include "core/journal.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/row_mapping.hpp"

namespace marlinde {
namespace {

// Whole rows are selected, not just paths, because a thumbnail's path is computed from the mapped
// asset.
constexpr std::string_view kThumbnailCleanupSql = R"(
        select id, item_id, kind, capture_mode, mime_type, filename, relative_path,
               size_bytes, sha256, width, height, created_at
        from item_assets
        )";

// Missing means there is nothing to clean. Linked covers whatever exists but is not a directory, a
// regular file as well as a symbolic link.
enum class AreaState { Missing, Plain, Linked };

// The area and each folder between it and the data directory must be plain
// directories: a link there would lead the walk to files elsewhere.
AreaState area_state(const std::filesystem::path& data_directory, std::initializer_list<std::string_view> parts) {
    auto at = data_directory;
    for (auto part : parts) {
        at /= part;
        struct stat info {};
        // lstat reports on a link itself; stat would follow it and let a linked folder pass as a
        // plain one. Checking from the top down stops at the first bad folder.
        if (::lstat(at.c_str(), &info) != 0) return AreaState::Missing;
        if (!S_ISDIR(info.st_mode)) return AreaState::Linked;
    }
    return AreaState::Plain;
}

// `path` with its empty and "." parts dropped and each ".." taking the part
// before it, joined by "/"; none when it climbs above its start.
std::optional<std::string> lexically_normal(const std::vector<PathComponent>& components) {
    std::vector<std::string_view> parts;
    for (const auto& component : components) {
        if (component.kind == ComponentKind::CurDir) continue;
        if (component.kind == ComponentKind::ParentDir) {
            // "a/../b" drops "a" and yields "b", while "../b" has nothing to drop and yields none.
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        // Whatever is left, such as a root, does not belong in a relative path, so no normal form
        // is given.
        if (component.kind != ComponentKind::Normal) return std::nullopt;
        parts.push_back(component.text);
    }
    std::string joined;
    for (auto part : parts) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined;
}

// A row names its file in whatever spelling it was written: "a//b", "a/./b"
// and, read the way the asset guards read it, "a\b" name the same file as
// "a/b" does, and that file is kept under each of them.
void keep_every_spelling(RelativePathSet& keep, const std::string& path) {
    // The raw spelling stays in the set even when neither reading below yields a normal form. For
    // "a\b" the POSIX reading keeps one component with a backslash in it, and the Windows reading
    // adds "a/b". An extra entry merely spares a file, whereas a missing one could delete an asset
    // in use.
    keep.insert(path);
    if (auto posix = lexically_normal(posix_components(path))) keep.insert(std::move(*posix));
    auto windows = parse_windows_path(path);
    if (!windows.absolute)
        if (auto normal = lexically_normal(windows.components)) keep.insert(std::move(*normal));
}

Result<RelativePathSet> load_asset_keep_set(LocalStore& store) {
    RelativePathSet keep;
    {
        // This block ends the statement and releases the lock before the lock is taken again for
        // the pending paths.
        auto db = TRY(store.lock());
        auto stmt =
            TRY(context(db->prepare("select relative_path from item_assets"), "prepare item asset cleanup query"));
        while (TRY(context(stmt.step(), "query item asset cleanup paths")))
            keep_every_spelling(keep, TRY(context(stmt.row().text_at(0), "map item asset cleanup paths")));
    }
    PathSet pending;
    {
        auto db = TRY(store.lock());
        pending = TRY(load_pending_sync_asset_paths(db));
    }
    // Pending sync paths are spared too, even when no item_assets row names them.
    for (const auto& path : pending) keep_every_spelling(keep, path);
    return keep;
}

// Why the asset area may hold files this database does not own, if it may.
Result<std::optional<std::string>> reason_to_skip_orphan_cleanup(const LocalStore& store) {
    // The dereference relies on the callers having passed asset_data_directory first, which fails
    // for a store without a database file.
    const auto& path = *store.database_path();
    if (database_file::is_special_database_path(path))
        return std::optional<std::string>("reason=database-has-no-plain-file");
    // A database file that this open has just created has no record of files already on disk, so
    // they would all look like orphans.
    if (store.created_database_file()) return std::optional<std::string>("reason=database-file-created-by-this-open");
    // Files here may belong to another database in the same directory, whose rows this store
    // cannot see.
    auto other = TRY(find_other_database_file(path));
    if (other) return std::optional<std::string>("reason=other-database-in-data-directory file=" + *other);
    return std::optional<std::string>();
}

Result<RelativePathSet> load_expected_thumbnails(LocalStore& store) {
    auto db = TRY(store.lock());
    auto stmt = TRY(context(db->prepare(kThumbnailCleanupSql), "prepare item asset thumbnail cleanup query"));
    RelativePathSet expected;
    while (TRY(context(stmt.step(), "query item asset thumbnail cleanup paths"))) {
        auto asset = TRY(context(map_item_asset_row(stmt.row()), "map item asset thumbnail cleanup paths"));
        // Other kinds add nothing to the set, so a cached thumbnail for one of them counts as
        // stale.
        if (asset.kind != "image") continue;
        expected.insert(TRY(item_asset_thumbnail_relative_path(asset)));
    }
    return expected;
}

}  // namespace

Result<OrphanCleanupSummary> cleanup_orphan_item_asset_files(LocalStore& store) {
    auto data_directory = TRY(asset_data_directory(store));
    auto area = asset_area(data_directory);
    auto state = area_state(data_directory, {"assets", "items"});
    // A missing area is reported as a plain empty run, not as skipped, and the ownership checks
    // are not reached.
    if (state == AreaState::Missing) return OrphanCleanupSummary{};
    if (state == AreaState::Linked) {
        log_message(LogLevel::Warn, kAssetsLogTarget, "skip orphan asset cleanup reason=asset-area-is-not-a-directory");
        return OrphanCleanupSummary{.skipped = true};
    }
    if (auto reason = TRY(reason_to_skip_orphan_cleanup(store))) {
        log_message(LogLevel::Warn, kAssetsLogTarget, "skip orphan asset cleanup " + *reason);
        return OrphanCleanupSummary{.skipped = true};
    }

    // The guard is taken before the keep set is read and held until return. In the other order, an
    // asset written after the set was loaded would be absent from it and its new file removed.
    auto guard = TRY(acquire_asset_write_guard(store));
    auto keep = TRY(load_asset_keep_set(store));
    CleanupCounts counts;
    TRY(remove_orphan_item_asset_files_in(data_directory, area, keep, counts));
    // Directories come after files, since removing the orphans may be what empties them.
    TRY(remove_empty_item_asset_dirs(area, area, counts));
    return OrphanCleanupSummary{.files_removed = counts.files_removed,
                                .directories_removed = counts.directories_removed};
}

Result<ThumbnailCleanupSummary> cleanup_stale_item_asset_thumbnails(LocalStore& store, std::uint64_t high_mark,
                                                                    std::uint64_t low_mark) {
    auto data_directory = TRY(asset_data_directory(store));
    auto area = thumbnail_cache_area(data_directory);
    auto state = area_state(data_directory, {"cache", "assets", "items"});
    if (state == AreaState::Missing) return ThumbnailCleanupSummary{};
    if (state == AreaState::Linked) {
        log_message(LogLevel::Warn, kAssetsLogTarget,
                    "skip thumbnail cache cleanup reason=cache-area-is-not-a-directory");
        return ThumbnailCleanupSummary{.skipped = true};
    }
    // The cache beside another program's database is not ours to trim either.
    if (auto reason = TRY(reason_to_skip_orphan_cleanup(store))) {
        log_message(LogLevel::Warn, kAssetsLogTarget, "skip thumbnail cache cleanup " + *reason);
        return ThumbnailCleanupSummary{.skipped = true};
    }

    auto expected = TRY(load_expected_thumbnails(store));
    std::vector<KeptThumbnail> kept;
    CleanupCounts counts;
    // One walk does two jobs: it removes thumbnails that are not expected and collects the others
    // in kept for the trim below.
    TRY(remove_stale_thumbnail_files_in(data_directory, area, expected, kept, counts));
    TRY(remove_empty_thumbnail_cache_dirs(area, area, counts));
    // Trimming works on what survived the stale pass, so its count is reported apart from
    // stale_removed. The list is moved away and must not be used afterwards.
    std::uint64_t trimmed = trim_thumbnail_cache(std::move(kept), high_mark, low_mark);
    return ThumbnailCleanupSummary{
        .stale_removed = counts.files_removed, .trimmed = trimmed, .directories_removed = counts.directories_removed};
}

}  // namespace marlinde
