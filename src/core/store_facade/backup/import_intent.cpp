/*
 * Keeps a small JSON record beside the database that names a backup import and the directories its
 * attachments are staged and parked in. The same id is stored in sync_state by the import's own
 * transaction, so comparing the two tells whether that import's rows were committed. The record is
 * replaced as a whole, checked strictly when read, and removed separately from the id in the
 * database.
 */
#include "core/store_facade/backup/import_intent.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/assets/asset_layout.hpp"
#include "core/assets/file_io.hpp"
#include "core/assets/owned_names.hpp"
#include "core/change_transaction.hpp"
#include "core/json/json_text.hpp"
#include "core/store_facade/sync/sync_state.hpp"

namespace marlinde {
namespace {

constexpr std::string_view kStagingPrefix = ".marlinde-import-";
// The record stores these as text, while asset_swap_paths builds the same places as paths, so the
// two must be changed together.
constexpr std::string_view kStagedSuffix = "/assets/items";
constexpr std::string_view kParkedSuffix = "/previous-assets-items";

// The name is joined to the data directory, so it must be a single path component with something
// after the prefix. ".marlinde-import-7" passes; the bare prefix and ".marlinde-import-7/x" do
// not.
bool is_staging_name(std::string_view name) {
    return name.size() > kStagingPrefix.size() && name.starts_with(kStagingPrefix) &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

constexpr std::uint64_t kMaxIntentBytes = 64 * 1024;

// Writes `text` to `path` and flushes it to the disk.
Result<void> write_synced(const std::filesystem::path& path, std::string_view text) {
    // Truncation lets a temporary file left by an interrupted write be reused, and a symbolic link
    // in its place makes the open fail.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno_error(errno);
    // A write may take fewer bytes than offered, so the loop goes on from what is done; an
    // interrupted call is repeated without moving ahead.
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close may overwrite errno.
            int saved = errno;
            ::close(fd);
            return errno_error(saved);
        }
        done += static_cast<std::size_t>(n);
    }
    // The file is closed even when the flush fails, and the flush error is the one reported if
    // both fail.
    int synced = ::fsync(fd) == 0 ? 0 : errno;
    int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) return errno_error(synced != 0 ? synced : closed);
    return ok();
}

// Makes a rename or removal in the directory last through a power loss. This is best effort, and
// an empty path, as a bare file name gives, means the current directory.
void sync_directory(const std::filesystem::path& directory) {
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

AssetSwapPaths asset_swap_paths(const std::filesystem::path& data_directory, std::string_view staging) {
    auto staging_directory = data_directory / std::string(staging);
    return AssetSwapPaths{asset_area(data_directory), staging_directory / "assets" / "items",
                          staging_directory / "previous-assets-items", staging_directory};
}

std::filesystem::path import_intent_path(const std::filesystem::path& database_path) {
    std::filesystem::path path = database_path;
    // Appends to the file name without a separator, so the record lies in the same directory as
    // the database.
    path += std::string(kImportIntentSuffix);
    return path;
}

Result<void> write_import_intent(const std::filesystem::path& database_path, const BackupImportIntent& intent) {
    auto path = import_intent_path(database_path);
    auto temporary = path;
    temporary += ".tmp";
    nlohmann::json record{{"id", intent.id},
                          {"staged", intent.staging + std::string(kStagedSuffix)},
                          {"parked", intent.staging + std::string(kParkedSuffix)}};
    // The text is on disk under a temporary name before the rename puts it in place, so a reader
    // finds the old record or the new one, but no half-written one.
    auto written = write_synced(temporary, json::to_compact_json(record) + "\n");
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) written = errno_error(errno);
    if (!written) {
        ::unlink(temporary.c_str());
        return Error("write backup import intent " + path.string(), std::move(written).error());
    }
    sync_directory(path.parent_path());
    return ok();
}

Result<std::optional<BackupImportIntent>> read_import_intent(const std::filesystem::path& database_path) {
    auto path = import_intent_path(database_path);
    const std::string what = "read backup import intent " + path.string();
    struct stat info {};
    // Only a missing file means that there is no import. Other failures go on to the read below,
    // which reports them.
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return std::optional<BackupImportIntent>();
    auto bytes = TRY(context(read_regular_file(path, kMaxIntentBytes), what));
    auto record = TRY(
        context(json::parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())), what));
    // A missing member, one that is not a string and a record that is not an object all give an
    // empty string, so the single check below refuses them all.
    auto member = [&](const char* name) -> std::string {
        auto found = record.is_object() ? record.find(name) : record.end();
        return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    std::string staged = member("staged"), parked = member("parked");
    // ".marlinde-import-7/assets/items" gives ".marlinde-import-7". Without the suffix the result
    // is empty, which is_staging_name refuses.
    std::string staging = staged.ends_with(kStagedSuffix) ? staged.substr(0, staged.size() - kStagedSuffix.size()) : "";
    // The parked path must lie in the same staging directory as the staged one, so a record that
    // mixes two imports is refused.
    if (member("id").empty() || !is_staging_name(staging) || parked != staging + std::string(kParkedSuffix))
        return Error(what, Error("not a backup import intent of this program"));
    return std::optional<BackupImportIntent>(BackupImportIntent{member("id"), staging});
}

Result<void> remove_import_intent(const std::filesystem::path& database_path) {
    auto path = import_intent_path(database_path);
    // A file that is already gone counts as removed, so the call can be repeated.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Error("remove backup import intent " + path.string(), errno_error(errno));
    sync_directory(path.parent_path());
    return ok();
}

Result<std::optional<std::string>> load_import_intent_id(LocalStore& store) {
    auto db = TRY(store.lock());
    return context(read_sync_state_value(db, kImportIntentKey), "read backup import intent id");
}

Result<void> clear_import_intent_id(LocalStore& store) {
    auto db = TRY(store.lock());
    return run_change_transaction(db, "backup import intent id removal", [&]() -> Result<void> {
        // Deleting no row is not an error in SQLite, so this succeeds when no id is stored.
        auto stmt = TRY(db->prepare("delete from sync_state where key = ?1"));
        TRY(stmt.bind(1, kImportIntentKey));
        return stmt.run();
    });
}

}  // namespace marlinde
