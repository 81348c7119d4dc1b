#pragma once
// Test support: a small zip writer that builds well-formed and hostile
// archives byte by byte (methods, flags, CRCs, sizes and names chosen by the
// test), and a builder of backup archives from their parts.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backup/archive_documents.hpp"

namespace marlinde::backup::testing {

enum class FixtureMethod : std::uint16_t { Stored = 0, Deflate = 8, Lzma = 14, Zstandard = 93, Xz = 95 };

struct FixtureEntry {
    std::string name;
    std::string content;
    FixtureMethod method = FixtureMethod::Deflate;
    std::uint16_t flags = 0;
    std::optional<std::uint16_t> raw_method{};     // written instead of `method`, content stored
    std::optional<std::uint32_t> crc{};            // instead of the content's CRC-32
    std::optional<std::uint64_t> declared_size{};  // instead of the content's size
    std::optional<std::string> local_name{};       // the local header's name instead of `name`
    std::optional<std::uint32_t> local_offset{};   // the central directory's offset instead of the real one
    bool lzma_end_marker = true;
};

inline FixtureEntry entry(std::string name, std::string content, FixtureMethod method = FixtureMethod::Deflate) {
    FixtureEntry made;
    made.name = std::move(name);
    made.content = std::move(content);
    made.method = method;
    return made;
}

// The same entry compressed once, to be copied under other names cheaply.
FixtureEntry precompressed(const FixtureEntry& plain);

// The archive's bytes; entries in local order, the central directory in
// `directory_order` (positions into `entries`) when given.
std::string build_zip(const std::vector<FixtureEntry>& entries, const std::vector<std::size_t>& directory_order = {});
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& path);

// The parts of a backup archive, each one changeable before build().
struct BackupFixture {
    std::string manifest;
    std::string data;
    std::map<std::string, std::string> others;  // further entries (assets, notes, the snapshot), by name
    std::optional<std::string> checksums;       // computed from the entries when absent
    bool with_checksums = true;
    bool with_manifest = true;
    bool with_data = true;

    // A valid archive of `data_document` and `assets` (relative path -> bytes).
    static BackupFixture of(const BackupArchiveData& data_document,
                            const std::map<std::string, std::string>& assets = {});
    std::vector<FixtureEntry> entries() const;
    std::string computed_checksums() const;
    void write(const std::filesystem::path& path) const;
};

// A data document with the General space and one item per body, items with ids "item_1", "item_2", ...
BackupArchiveData sample_backup_data(const std::vector<std::string>& bodies = {"Buy milk!"});
BackupArchiveManifest sample_manifest(const BackupArchiveData& data);
// A "file" attachment of `item` with the given bytes, under its proper path.
ItemAsset file_asset(const ConsumableItem& item, const std::string& id, const std::string& bytes);

}  // namespace marlinde::backup::testing
