/*
 * Exports a profile by building the archive under a temporary name and renaming it onto the target
 * once it has been read back. export_backup_archive prepares the directory and refuses dangerous
 * targets, then hands over to write_and_read_back, which takes the database snapshot, derives the
 * documents and entries from it, tests the limits, writes and reopens the archive. The path of the
 * temporary archive travels back through an out parameter, so the outer function can delete it
 * after a failure at a later step.
 */
#include "backup/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "backup/abandoned_work.hpp"
#include "backup/archive/zip_reader.hpp"
#include "backup/archive/zip_writer.hpp"
#include "backup/data_validation.hpp"
#include "backup/entry_path.hpp"
#include "backup/notes.hpp"
#include "backup/pretty_json.hpp"
#include "core/assets/asset_layout.hpp"
#include "core/assets/path_components.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/private_files.hpp"
#include "core/store_facade/backup/backup_store.hpp"
#include "core/store_facade/open_assets/asset_access.hpp"
#include "core/timestamps.hpp"
#include "core/unicode.hpp"
#include "marlinde/build_settings.hpp"

namespace marlinde::backup {
namespace {

constexpr const char* kDatabaseSidecars[] = {"-wal", "-shm", "-journal"};
// Per entry of the checksums file: a digest, two blanks, a line feed.
constexpr std::uint64_t kChecksumLineOverhead = 67;

// stat follows links, so a link to an existing file counts as existing and a dangling link does
// not. Other failures, such as a folder that may not be searched, also read as "no metadata".
bool has_metadata(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::filesystem::path output_directory_of(const std::filesystem::path& output) {
    auto parent = output.parent_path();
    // A bare "backup.zip" has an empty parent, which open and canonical would not take for the
    // current directory.
    return parent.empty() ? std::filesystem::path(".") : parent;
}

Error too_large(std::string_view entry, std::uint64_t cap) {
    return Error(fmt::format("backup entry {} exceeds maximum allowed size of {} bytes", entry, cap));
}

// The archive must pass the reader that will read it back: its limits are
// tested before any archive file is written.
Result<void> check_archive_limits(const std::vector<BackupArchiveEntry>& entries, std::uint64_t file_bytes,
                                  std::uint64_t manifest_bytes) {
    std::uint64_t count = entries.size() + 2;  // with the manifest and the checksums file
    if (count > kMaxBackupEntries)
        return Error(fmt::format("backup archive has too many entries: {} exceeds {}", count, kMaxBackupEntries));
    // file_bytes stands for the entries held as File, which the loop below does not measure; the
    // loop adds those held as Bytes. The two must not overlap, or content would be counted twice.
    std::uint64_t total = manifest_bytes + file_bytes;
    // The manifest is not among the entries yet, so its checksum line is counted here. An entry
    // whose path has 10 characters adds 67 + 10 = 77 bytes.
    std::uint64_t checksums = kChecksumLineOverhead + kManifestPath.size();
    for (const auto& entry : entries) {
        checksums += kChecksumLineOverhead + entry.path.size();
        if (const auto* bytes = std::get_if<BackupArchiveEntry::Bytes>(&entry.content)) {
            total += bytes->content.size();
            // Notes are tested here because their text comes from items of arbitrary length; the
            // data document and the snapshot were measured by the caller before this point.
            if (entry.path.starts_with("notes/") && bytes->content.size() > kMaxOtherEntryBytes)
                return too_large(entry.path, kMaxOtherEntryBytes);
        }
    }
    total += checksums;
    if (checksums > kMaxRequiredDocumentBytes) return too_large(kChecksumsPath, kMaxRequiredDocumentBytes);
    if (manifest_bytes > kMaxRequiredDocumentBytes) return too_large(kManifestPath, kMaxRequiredDocumentBytes);
    if (total > kMaxBackupTotalBytes)
        return Error(
            fmt::format("backup archive exceeds maximum allowed total size of {} bytes", kMaxBackupTotalBytes));
    return ok();
}

// A new, empty ".marlinde-backup-{pid}-XXXXXX.tmp" in `directory`.
Result<std::filesystem::path> create_temporary_archive(const std::filesystem::path& directory) {
    // The name is asked for anew in each round, so a collision leads to another candidate. Errors
    // other than EEXIST would repeat for the next name as well and end the search at once.
    for (int attempt = 0; attempt < 65536; ++attempt) {
        auto candidate = directory / work_file_name(WorkKind::Archive);
        // O_EXCL makes the creation fail if the name is taken, links included, so an existing file
        // is never opened or truncated. Mode 0600 keeps the archive readable by its owner alone.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // The descriptor is closed and just the path handed on; the empty file keeps the name
            // reserved, and removing it is from now on the caller's task.
            return candidate;
        }
        if (errno != EEXIST) return Error(std::strerror(errno));
    }
    return Error("too many temporary files exist");
}

Result<std::uint64_t> size_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Error(std::strerror(errno));
    return static_cast<std::uint64_t>(info.st_size);
}

// Attachment records that an archive cannot hold (an unsafe path, a kind or
// name this program never writes) can only have come from another device
// before the pulled events were checked; the export leaves them out with a
// warning rather than fail for every backup. Their files stay in the profile.
void leave_out_unwritable_attachments(std::vector<ConsumableItem>& items) {
    for (auto& item : items) {
        std::erase_if(item.assets, [&](const ItemAsset& asset) {
            auto holdable = check_backup_entry_path(asset.relative_path);
            // Runs when the path passed, so holdable keeps the first refusal and the warning below
            // names that reason.
            if (holdable) holdable = validate_backup_asset_record(item, asset);
            if (holdable) return false;
            log_message(LogLevel::Warn, kAssetsLogTarget,
                        fmt::format("backup export leaves out an attachment it cannot hold asset={} reason={}",
                                    shown_entry_name(asset.id), shown_entry_name(holdable.error().message())));
            return true;
        });
    }
}

void checkpoint(const BackupExportOptions& options, ExportCheckpoint point) {
    // Calling an empty std::function would throw, and the default options carry an empty one.
    if (options.checkpoint) options.checkpoint(point);
}

// `temporary` stays empty until the archive file exists and is set before anything is written to
// it, so after an error the caller knows whether there is a file to delete.
Result<BackupArchiveSummary> write_and_read_back(LocalStore& store, const std::filesystem::path& output_directory,
                                                 const BackupExportOptions& options,
                                                 std::optional<std::filesystem::path>& temporary) {
    // Taken once, so the data document and the manifest carry the same time.
    std::string export_time = format_timestamp(now_time_point());
    auto make_workspace = []() -> Result<TempDirectory> {
        auto temp = TRY(system_temp_directory());
        return TempDirectory::create_in(temp, WorkKind::Export);
    };
    // Must outlive write_backup_zip: the SQLite entry holds the path of the snapshot in this
    // folder, not its bytes.
    auto workspace = TRY(context(make_workspace(), "create temporary backup workspace"));
    auto sqlite_snapshot = workspace.path() / "marlinde.sqlite";
    auto snapshot =
        TRY(context(snapshot_backup_data(store, sqlite_snapshot), "snapshot sqlite database for backup archive"));
    checkpoint(options, ExportCheckpoint::SnapshotTaken);
    std::uint64_t sqlite_bytes = TRY(context(size_of(sqlite_snapshot), "snapshot sqlite database for backup archive"));
    if (sqlite_bytes > kMaxOtherEntryBytes) return too_large(kSqlitePath, kMaxOtherEntryBytes);

    BackupArchiveData data{kBackupSchemaVersion,
                           export_time,
                           std::string(build::kAppVersion),
                           std::move(snapshot.space_types),
                           std::move(snapshot.spaces),
                           std::move(snapshot.items)};
    // Has to come before validation, serialisation and the collecting of files: the document, the
    // entries, the manifest's counts and the byte sum are all taken from data.items and so agree
    // on which attachments exist.
    leave_out_unwritable_attachments(data.items);
    TRY(validate_backup_data(data));
    std::string data_document = serialize_backup_data(data);
    if (data_document.size() > kMaxRequiredDocumentBytes) return too_large(kDataPath, kMaxRequiredDocumentBytes);

    std::vector<BackupArchiveEntry> entries;
    entries.reserve(data.items.size() * 2 + 8);
    entries.push_back({std::string(kDataPath), BackupArchiveEntry::Bytes{std::move(data_document)}});
    entries.push_back({std::string(kSqlitePath), BackupArchiveEntry::File{sqlite_snapshot}});
    entries.push_back({std::string(kAssetsKeepPath), BackupArchiveEntry::Bytes{}});
    auto assets = TRY(collect_backup_asset_entries(store, data.items));
    std::move(assets.begin(), assets.end(), std::back_inserter(entries));
    for (const auto& item : data.items)
        entries.push_back({backup_note_path(item), BackupArchiveEntry::Bytes{render_backup_note(item)}});

    BackupArchiveManifest manifest;
    manifest.format = std::string(kBackupFormat);
    manifest.format_version = kBackupFormatVersion;
    manifest.created_at = export_time;
    manifest.app_version = data.app_version;
    manifest.data_path = std::string(kDataPath);
    manifest.sqlite_path = std::string(kSqlitePath);
    manifest.assets_root = "assets/";
    manifest.notes_root = "notes/";
    manifest.files.reserve(entries.size() + 1);
    // The manifest lists itself first, although its entry joins the others later: its text names
    // their paths and can be finished only once they are known. The checksums file is not listed.
    manifest.files.emplace_back(kManifestPath);
    for (const auto& entry : entries) manifest.files.push_back(entry.path);
    manifest.counts = count_backup_data(data.spaces, data.items);
    manifest.plaintext = true;
    std::string manifest_document = serialize_backup_manifest(manifest);
    // Attachment files have been checked against their records' sizes.
    std::uint64_t file_bytes = sqlite_bytes;
    for (const auto& item : data.items)
        for (const auto& asset : item.assets) file_bytes += static_cast<std::uint64_t>(asset.size_bytes);
    // The last step before a file appears in the output directory; an export refused here has
    // written nothing but its workspace.
    TRY(check_archive_limits(entries, file_bytes, manifest_document.size()));
    // Put in front, so the order of the entries matches the order of manifest.files.
    entries.insert(entries.begin(),
                   {std::string(kManifestPath), BackupArchiveEntry::Bytes{std::move(manifest_document)}});

    temporary = TRY(context(create_temporary_archive(output_directory),
                            [&] { return "create temporary backup archive in " + output_directory.string(); }));
    // Taken after the insertion, so it is the index one past the last entry: with 5 entries, 0 to
    // 4 are theirs and 5 stands for the checksums.
    const std::size_t checksums_entry = entries.size();
    TRY(write_backup_zip(*temporary, entries, [&](std::size_t entry) {
        if (entry == checksums_entry) checkpoint(options, ExportCheckpoint::ArchiveWriting);
    }));
    // Frees the data document and the notes held in memory before the archive is read back.
    entries.clear();
    checkpoint(options, ExportCheckpoint::ArchiveWritten);
    // Read back as an import reads it, but the attachment files are only
    // measured and hashed: staging them would take as much disk again.
    StagingOptions measure_only;
    measure_only.stage_assets = false;
    // An archive that the reader refuses fails the export here, before the target is touched. The
    // summary returned is the one read from the archive, not one computed from the store.
    auto opened = TRY(open_backup_archive(*temporary, measure_only));
    checkpoint(options, ExportCheckpoint::ArchiveChecked);
    return std::move(opened.summary);
}

}  // namespace

// canonical needs an existing path, hence the two branches. An existing path is resolved whole, so
// a link to the database compares equal to the database. For a missing one the parent must exist:
// with "a" linking to "/data/a", the missing "a/new.zip" becomes "/data/a/new.zip".
Result<std::filesystem::path> resolve_comparable_path(const std::filesystem::path& path) {
    std::error_code error;
    if (has_metadata(path)) {
        auto canonical = std::filesystem::canonical(path, error);
        if (error) return Error("resolve " + path.string(), Error(error.message()));
        return canonical;
    }
    auto name = posix_file_name(path);
    if (!name) return Error("path has no file name: " + path.string());
    auto parent = posix_parent(path);
    std::filesystem::path directory = parent && !parent->empty() ? *parent : std::filesystem::path(".");
    auto canonical = std::filesystem::canonical(directory, error);
    if (error) return Error("resolve parent directory for " + path.string(), Error(error.message()));
    return canonical / *name;
}

Result<void> check_backup_output_path(const LocalStore& store, const std::filesystem::path& output) {
    // A store without a database path has no file that the rename could replace.
    if (!store.database_path()) return ok();
    const auto& database = *store.database_path();
    auto resolved_output = TRY(resolve_comparable_path(output));
    auto resolved_database = TRY(resolve_comparable_path(database));
    // Renaming over a -wal, -shm or -journal file would lose or corrupt the database too.
    std::vector<std::filesystem::path> protected_paths{resolved_database};
    // The companion files come and go with the database's use, so each is resolved on its own,
    // whether or not it exists at the moment.
    for (const char* suffix : kDatabaseSidecars)
        protected_paths.push_back(TRY(resolve_comparable_path(database.string() + suffix)));
    for (const auto& path : protected_paths)
        if (path == resolved_output) return Error("backup output path must not be the active Marlinde database");
    return ok();
}

// Stops at the first attachment whose record or file fails. It validates the records itself, so
// callers other than the export need not have filtered them. The entries hold paths, not bytes, so
// the files must stay in place until the archive is written.
Result<std::vector<BackupArchiveEntry>> collect_backup_asset_entries(const LocalStore& store,
                                                                     const std::vector<ConsumableItem>& items) {
    std::vector<BackupArchiveEntry> entries;
    for (const auto& item : items) {
        for (const auto& asset : item.assets) {
            TRY(validate_backup_asset_record(item, asset));
            auto file = TRY(resolve_item_asset_file_path(store, asset.relative_path));
            TRY(verify_backup_asset_file(asset.relative_path, file, asset.size_bytes, asset.sha256));
            entries.push_back({asset.relative_path, BackupArchiveEntry::File{std::move(file)}});
        }
    }
    return entries;
}

Result<BackupExportResult> export_backup_archive(LocalStore& store, const std::filesystem::path& output,
                                                 const BackupExportOptions& options) {
    // The archive is written, then read back: asked before anything is touched.
    TRY(archive::require_zip_writer_library());
    TRY(archive::require_zip_reader_libraries());
    auto output_directory = output_directory_of(output);
    // Comes before the output check, which resolves a missing output through its parent and would
    // fail if that directory did not exist.
    TRY(context(create_private_directories(output_directory),
                [&] { return "create backup directory " + output_directory.string(); }));
    TRY(check_backup_output_path(store, output));
    // Follows the output check, so a refused target leaves the directory's contents alone.
    remove_abandoned_backup_work(store, output_directory);

    std::optional<std::filesystem::path> temporary;
    auto summary = write_and_read_back(store, output_directory, options, temporary);
    // The temporary archive lies in the target's own directory, so the rename stays within one
    // file system and replaces an older archive in one step. Its failure becomes an error in
    // summary, which sends control through the same clean-up as a failed write.
    if (summary && std::rename(temporary->c_str(), output.c_str()) != 0)
        summary = Error("finalize backup archive to " + output.string(), Error(std::strerror(errno)));
    if (!summary) {
        // Empty when the failure came before the temporary archive was created.
        if (temporary) ::unlink(temporary->c_str());
        return std::move(summary).error();
    }
    // The path may hold bytes that are not valid text; the returned string has replacement
    // characters in their place and is meant for display, not for reopening the file.
    return BackupExportResult{with_replacement_characters(output.string()), std::move(*summary)};
}

Result<BackupExportResult> create_backup_archive(LocalStore& store, const std::filesystem::path& output,
                                                 const BackupExportOptions& options) {
    auto result = export_backup_archive(store, output, options);
    // A new error made from message and kind alone drops the chain of causes.
    if (!result) return Error(result.error().message(), result.error().kind());
    return result;
}

}  // namespace marlinde::backup
