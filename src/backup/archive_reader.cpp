/*
 * Streams a backup zip through a single pass that limits, hashes and sorts its entries, then
 * accepts it once checksums, documents and asset records agree. open_backup_archive drives this:
 * it opens the zip, calls read_backup_archive_entries, decodes and validates both documents and
 * matches the assets against the data. The pass keeps documents in memory and writes assets to a
 * temporary directory owned by its result, so an early return drops that directory too. Checksums
 * are verified before either document is decoded. verify_backup_asset_file stands apart and hashes
 * a file on disk.
 */
#include "backup/archive_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "backup/checksums.hpp"
#include "backup/data_validation.hpp"
#include "backup/entry_path.hpp"
#include "core/assets/sha256.hpp"

namespace marlinde::backup {
namespace {

constexpr std::size_t kChunkSize = 65536;
constexpr std::string_view kAssetEntryPrefix = "assets/items/";

// Decides an entry's size cap and whether it is staged. The SQLite snapshot falls under Other, so
// it is hashed but not kept.
enum class EntryKind { Required, Asset, Other };

// Names are compared exactly, including case: "Manifest.json" is Other and does not satisfy the
// need for a manifest.
EntryKind kind_of(std::string_view name) {
    if (name == kManifestPath || name == kDataPath || name == kChecksumsPath) return EntryKind::Required;
    if (name.starts_with(kAssetEntryPrefix)) return EntryKind::Asset;
    return EntryKind::Other;
}

std::uint64_t cap_of(EntryKind kind) {
    switch (kind) {
        case EntryKind::Required: return kMaxRequiredDocumentBytes;
        case EntryKind::Asset: return kMaxAssetEntryBytes;
        default: return kMaxOtherEntryBytes;
    }
}

// Reads the current errno, so it belongs directly on the failure path of the system call it
// reports.
Error errno_error() { return Error(std::strerror(errno)); }

// write may accept fewer bytes than asked, so the loop advances by what was taken: if 4096 of
// 65536 bytes go out, the next call offers the other 61440. A call interrupted by a signal is
// retried, not reported.
Result<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno_error();
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return ok();
}

// The staged attachment files of an archive need about what the directory
// announces for them (capped: a larger entry is refused before it is read).
std::uint64_t announced_asset_bytes(const archive::ZipDirectory& directory) {
    // Directory names are left out because they are not staged. The per-entry minimum keeps a
    // false announcement from demanding absurd space: an asset announced as 10 GiB counts as 25
    // MiB.
    std::uint64_t total = 0;
    for (const auto& entry : directory.entries)
        if (!entry.name.ends_with('/') && kind_of(entry.name) == EntryKind::Asset)
            total += std::min(entry.uncompressed_size, kMaxAssetEntryBytes);
    // Reading stops at the total limit, so staging cannot need more than that either.
    return std::min(total, kMaxBackupTotalBytes);
}

// Picks the place for staged assets: first the system's temporary directory, then the fallback.
// With staging off it returns an empty TempDirectory, and with nothing announced it skips the
// free-space check but still creates a directory.
Result<TempDirectory> create_staging_directory(const StagingOptions& staging, std::uint64_t bytes) {
    if (!staging.stage_assets) return TempDirectory();
    auto temp = TRY(system_temp_directory());
    if (bytes == 0) return TempDirectory::create_in(temp, WorkKind::Import);
    auto room = require_free_space(staging.free_space, temp, bytes);
    if (room) return TempDirectory::create_in(temp, WorkKind::Import);
    // Without a fallback the caller gets the reason the first directory was turned down; with one,
    // an error from the fallback's check replaces it.
    if (!staging.fallback_directory) return std::move(room).error();
    TRY(require_free_space(staging.free_space, *staging.fallback_directory, bytes));
    return TempDirectory::create_in(*staging.fallback_directory, WorkKind::Import);
}

}  // namespace

Result<BackupArchiveContents> read_backup_archive_entries(const archive::ZipReader& reader,
                                                          const StagingOptions& staging) {
    // Checked before the directory is read, so an oversized count costs neither memory for entries
    // nor a staging directory.
    if (reader.entry_count() > kMaxBackupEntries)
        return Error(
            fmt::format("backup archive has too many entries: {} exceeds {}", reader.entry_count(), kMaxBackupEntries));
    // A fault in the directory does not end the read here: the entries before it are kept and
    // handled first.
    auto directory = reader.read_directory();
    auto staging_directory = TRY(context(create_staging_directory(staging, announced_asset_bytes(directory)),
                                         "create backup asset temp directory"));
    // contents owns the staging directory from here on, so the error returns below need no cleanup
    // of their own.
    BackupArchiveContents contents{{}, {}, StagedBackupAssets{std::move(staging_directory), {}}, false};

    EntryDigests digests;
    digests.reserve(directory.entries.size());
    std::unordered_set<std::string> seen;
    std::uint64_t archive_total = 0;
    // Optional, so that an absent checksum file (a missing required entry) differs from an empty
    // one (files without a checksum line).
    std::optional<std::string> checksums_file;
    Sha256Hasher hasher;
    auto buffer = std::make_unique<std::array<std::uint8_t, kChunkSize>>();

    // Runs one round past the last entry to report a directory fault. With 3 readable entries and
    // a fault, the message is "read zip entry 3", and a problem in entries 0 to 2 is reported
    // ahead of it.
    for (std::size_t i = 0; i <= directory.entries.size(); ++i) {
        if (i == directory.entries.size()) {
            if (!directory.fault) break;
            return Error(fmt::format("read zip entry {}", i), std::move(*directory.fault));
        }
        const archive::ZipEntry& entry = directory.entries[i];
        // Opening comes before the name check, so its errors give the position instead of a name
        // that has not been checked yet.
        auto stream = TRY(context(reader.open_entry(entry), [&] { return fmt::format("read zip entry {}", i); }));
        const std::string name = entry.name;
        TRY(check_backup_entry_path(name));
        // Directory entries stop here: they are not hashed, need no checksum line and may occur
        // twice.
        if (name.ends_with('/')) continue;
        if (!seen.insert(name).second)
            return Error(fmt::format("backup archive contains duplicate entry: {}", shown_entry_name(name)));

        EntryKind kind = kind_of(name);
        std::uint64_t cap = cap_of(kind);
        auto too_large = [&] {
            return Error(
                fmt::format("backup entry {} exceeds maximum allowed size of {} bytes", shown_entry_name(name), cap));
        };
        // Refuses by the announced size before a staging file is created or content is read. The
        // loop below counts again, since the announced size may be too low.
        if (entry.uncompressed_size > cap) return too_large();

        archive::FileDescriptor staged_file;
        std::filesystem::path staged_path;
        if (kind == EntryKind::Asset && staging.stage_assets) {
            // The file is named by the entry's position, not by its name in the archive: an asset
            // at position 2 becomes "asset-2". The path is kept only when staging is on.
            staged_path = contents.staged.directory.path() / fmt::format("asset-{}", i);
            // O_EXCL and O_NOFOLLOW make the open fail if the name already exists or is a link,
            // and 0600 limits access to the owner.
            int fd = ::open(staged_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) return Error("create staged backup asset " + staged_path.string(), errno_error());
            staged_file = archive::FileDescriptor(fd);
        }
        std::string* document = nullptr;
        if (name == kManifestPath)
            document = &contents.manifest;
        else if (name == kDataPath)
            document = &contents.data;
        // emplace makes the string exist even if the entry has no content. It runs at most once,
        // because a second entry of that name was refused above.
        if (name == kChecksumsPath) document = &checksums_file.emplace();

        std::uint64_t entry_total = 0;
        while (true) {
            std::size_t n =
                TRY(context(stream.read(*buffer), [&] { return "read zip entry " + shown_entry_name(name); }));
            if (n == 0) break;
            // Both limits are tested before the chunk is hashed, appended or written, so a
            // document in memory cannot grow past its cap.
            entry_total += n;
            if (entry_total > cap) return too_large();
            archive_total += n;
            if (archive_total > kMaxBackupTotalBytes)
                return Error(
                    fmt::format("backup archive exceeds maximum allowed total size of {} bytes", kMaxBackupTotalBytes));
            std::span<const std::uint8_t> chunk(buffer->data(), n);
            hasher.update(chunk);
            if (document) {
                document->append(reinterpret_cast<const char*>(chunk.data()), n);
            } else if (staged_file) {
                TRY(context(write_all(staged_file.get(), chunk.data(), n),
                            [&] { return "write staged backup asset " + staged_path.string(); }));
            }
        }
        // One hasher serves all entries, so finish has to leave it ready for the next one.
        auto digest = sha256_digest_hex(hasher.finish());
        // Closed explicitly so that an error reported at close fails the read.
        if (staged_file)
            TRY(context(staged_file.close(), [&] { return "write staged backup asset " + staged_path.string(); }));
        // An asset is recorded even when it is not staged, with an empty path, so the later match
        // against the records works either way. The digest is copied here and moved below; the
        // order matters.
        if (kind == EntryKind::Asset)
            contents.staged.files.emplace(name, StagedAsset{std::move(staged_path), entry_total, digest});
        digests.emplace(name, std::move(digest));
        if (name == kSqlitePath) contents.has_sqlite_snapshot = true;
    }

    // The checksum file comes first, since nothing can be verified without it. A missing manifest
    // or data document is reported only after verification passes.
    if (!checksums_file) return Error(fmt::format("backup archive missing required entry: {}", kChecksumsPath));
    TRY(verify_backup_checksums(digests, *checksums_file));
    if (!seen.contains(std::string(kManifestPath)))
        return Error(fmt::format("backup archive missing required entry: {}", kManifestPath));
    if (!seen.contains(std::string(kDataPath)))
        return Error(fmt::format("backup archive missing required entry: {}", kDataPath));
    return contents;
}

Result<OpenedBackupArchive> open_backup_archive(const std::filesystem::path& archive_path,
                                                const StagingOptions& staging) {
    TRY(archive::require_zip_reader_libraries());
    auto file = TRY(context(archive::open_for_reading(archive_path),
                            [&] { return "open backup archive " + archive_path.string(); }));
    auto reader = TRY(context(archive::ZipReader::open(std::move(file)), "open backup zip"));
    auto contents = TRY(read_backup_archive_entries(reader, staging));
    auto manifest = TRY(context(deserialize_backup_manifest(contents.manifest), "decode backup manifest"));
    // The format version is checked before the data document is decoded, so a newer archive is
    // named as such rather than failing on unfamiliar data.
    TRY(validate_backup_manifest(manifest));
    auto data = TRY(context(deserialize_backup_data(contents.data), "decode marlinde backup json"));
    TRY(validate_backup_data(data));
    TRY(check_backup_asset_files(data, contents.staged.files));
    // The summary has to be built before data is moved into the result.
    auto summary = summarize_backup_archive(manifest, data, contents.has_sqlite_snapshot);
    return OpenedBackupArchive{std::move(data), std::move(summary), std::move(contents.staged)};
}

// Matches records and files in both directions and stops at the first mismatch. The set holds
// views into data, which stays alive and unchanged during the call.
Result<void> check_backup_asset_files(const BackupArchiveData& data, const StagedAssetMap& staged) {
    std::unordered_set<std::string_view> referenced;
    for (const auto& item : data.items) {
        for (const auto& asset : item.assets) {
            referenced.insert(asset.relative_path);
            auto found = staged.find(asset.relative_path);
            if (found == staged.end())
                return Error(fmt::format("backup archive missing asset file for item {}: {}", item.id,
                                         shown_entry_name(asset.relative_path)));
            // The staged size is cast to the signed type of the record, so a negative recorded
            // size cannot match by wrapping around.
            if (static_cast<std::int64_t>(found->second.size) != asset.size_bytes)
                return Error(
                    fmt::format("backup asset {} size does not match metadata", shown_entry_name(asset.relative_path)));
            if (found->second.sha256 != asset.sha256)
                return Error(fmt::format("backup asset {} checksum does not match metadata",
                                         shown_entry_name(asset.relative_path)));
        }
    }
    for (const auto& [name, file] : staged)
        if (!referenced.contains(name))
            return Error(fmt::format("backup archive contains unreferenced asset file: {}", shown_entry_name(name)));
    return ok();
}

// Compares the size first, which refuses a file of 15 bytes where 16 are expected without reading
// it. The digest is then taken from the bytes read, so it also catches a change made after stat.
Result<void> verify_backup_asset_file(std::string_view relative_path, const std::filesystem::path& file,
                                      std::int64_t expected_size, std::string_view expected_sha256) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return Error("read backup asset metadata " + file.string(), errno_error());
    if (static_cast<std::int64_t>(info.st_size) != expected_size)
        return Error(fmt::format("backup asset {} size does not match metadata", shown_entry_name(relative_path)));
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error("open " + file.string(), errno_error());
    // Closes the descriptor on every return below; fd stays usable for reading while owned lives.
    archive::FileDescriptor owned(fd);
    Sha256Hasher hasher;
    std::array<std::uint8_t, kChunkSize> buffer;
    while (true) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error("read " + file.string(), errno_error());
        if (n == 0) break;
        hasher.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (sha256_digest_hex(hasher.finish()) != expected_sha256)
        return Error(fmt::format("backup asset {} checksum does not match metadata", shown_entry_name(relative_path)));
    return ok();
}

}  // namespace marlinde::backup
