/*
 * Builds zip archives byte by byte from lists of entries, and whole backup archives with sample
 * content on top of that. build_zip compresses an entry, writes its local header and data, and
 * keeps a matching directory record for the end of the archive. Values an entry overrides are
 * written as given, so headers can contradict the data on purpose. A BackupFixture turns its parts
 * into entries, adds checksums over them and writes the result to disk.
 */
#include "backup/testing/zip_fixture.hpp"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "backup/checksums.hpp"
#include "core/assets/sha256.hpp"

namespace marlinde::backup::testing {
namespace {

void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
// The low half goes first, as zip numbers are little-endian: 0x04034b50 becomes the bytes 50 4b 03
// 04.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

std::string deflate_raw(const std::string& in) {
    z_stream s{};
    // Negative window bits ask for raw deflate data without zlib's header and trailer, the form a
    // zip entry holds.
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's settings, so it is asked for after the initialisation.
    // With room for the worst case, a single deflate call can finish the stream.
    std::string out(deflateBound(&s, in.size()) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    // total_out has to be read before deflateEnd releases the stream.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string zstd(const std::string& in) {
    std::string out(ZSTD_compressBound(in.size()), '\0');
    // The buffer starts at its worst-case size and is cut to the size the compressor returns.
    out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
    return out;
}

std::string xz(const std::string& in) {
    std::string out(lzma_stream_buffer_bound(in.size()), '\0');
    // The encoder starts writing at this position and moves it forward, so afterwards it is the
    // compressed length.
    std::size_t pos = 0;
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(in.data()), in.size(),
                            reinterpret_cast<uint8_t*>(out.data()), &pos, out.size());
    out.resize(pos);
    return out;
}

// The zip form of LZMA: version, properties size, 5 property bytes, raw data.
std::string lzma_zip(const std::string& in, bool end_marker) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&s, &options) != LZMA_OK) throw std::runtime_error("lzma encoder");
    // Half as much again plus 1024 leaves room for data that does not compress and for tiny input:
    // 1000 bytes get 2524, none get 1024.
    std::string alone(in.size() + in.size() / 2 + 1024, '\0');
    s.next_in = reinterpret_cast<const uint8_t*>(in.data());
    s.avail_in = in.size();
    s.next_out = reinterpret_cast<uint8_t*>(alone.data());
    s.avail_out = alone.size();
    // LZMA_OK means there is more to do. The end of the stream has a result of its own, which ends
    // the loop.
    while (lzma_code(&s, LZMA_FINISH) == LZMA_OK) {}
    alone.resize(s.total_out);
    lzma_end(&s);
    // The .lzma header is 5 property bytes and an 8-byte size; the alone
    // encoder always writes an end marker, which readers accept either way.
    (void)end_marker;
    std::string out;
    out.push_back(9);
    out.push_back(4);
    put16(out, 5);
    // Keeps the 5 property bytes and skips to byte 13, past the 8-byte size: in a zip the size
    // stands in the entry's headers.
    out.append(alone.substr(0, 5));
    out.append(alone.substr(13));
    return out;
}

std::string compress(const FixtureEntry& entry) {
    // Comes before the switch because a raw method means the content is already in its final form,
    // or is meant to be wrong for that method.
    if (entry.raw_method) return entry.content;
    switch (entry.method) {
        case FixtureMethod::Stored: return entry.content;
        case FixtureMethod::Deflate: return deflate_raw(entry.content);
        case FixtureMethod::Zstandard: return zstd(entry.content);
        case FixtureMethod::Xz: return xz(entry.content);
        case FixtureMethod::Lzma: return lzma_zip(entry.content, entry.lzma_end_marker);
    }
    return entry.content;
}

}  // namespace

FixtureEntry precompressed(const FixtureEntry& plain) {
    FixtureEntry packed = plain;
    packed.content = compress(plain);
    // Makes compress pass the packed bytes through. The method itself stays as copied, so
    // build_zip still sets the LZMA flag where it belongs.
    packed.raw_method = static_cast<std::uint16_t>(plain.method);
    // CRC and size describe the uncompressed bytes. Left unset, build_zip would take them from the
    // packed content.
    packed.crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(plain.content.data()), static_cast<uInt>(plain.content.size())));
    packed.declared_size = plain.content.size();
    return packed;
}

std::string build_zip(const std::vector<FixtureEntry>& entries, const std::vector<std::size_t>& directory_order) {
    std::string out;
    // The directory follows the last entry's data, so its records are collected here by position
    // and can be put in another order later.
    std::vector<std::string> central(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        std::string data = compress(e);
        auto crc = e.crc.value_or(static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size()))));
        auto size = static_cast<std::uint32_t>(e.declared_size.value_or(e.content.size()));
        std::uint16_t method = e.raw_method.value_or(static_cast<std::uint16_t>(e.method));
        // For LZMA, flag value 2 says that the data ends with an end marker. It is added to the
        // flags the test chose.
        std::uint16_t flags = e.flags | (e.method == FixtureMethod::Lzma && e.lzma_end_marker ? 2 : 0);
        // Taken before the header is written, so it is where this entry begins.
        auto offset = static_cast<std::uint32_t>(out.size());
        // value_or returns a new string; binding it to a const reference keeps it alive for the
        // rest of the loop body.
        const std::string& local_name = e.local_name.value_or(e.name);
        put32(out, 0x04034b50);
        put16(out, 63);
        put16(out, flags);
        put16(out, method);
        put16(out, 0);
        // Date 0x21 is 1 January 1980 in the DOS format, with time 0 before it. Being fixed, it
        // lets the same entries give the same bytes.
        put16(out, 0x21);
        put32(out, crc);
        // The compressed size is always the real one; only the uncompressed size after it can be
        // overridden.
        put32(out, static_cast<std::uint32_t>(data.size()));
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(local_name.size()));
        put16(out, 0);
        out += local_name;
        out += data;
        std::string& c = central[i];
        // Repeats the local header's values, but with the entry's own name, so the two can
        // disagree when local_name is set.
        put32(c, 0x02014b50);
        put16(c, 63);
        put16(c, 63);
        put16(c, flags);
        put16(c, method);
        put16(c, 0);
        put16(c, 0x21);
        put32(c, crc);
        put32(c, static_cast<std::uint32_t>(data.size()));
        put32(c, size);
        put16(c, static_cast<std::uint32_t>(e.name.size()));
        put16(c, 0);
        put16(c, 0);
        put16(c, 0);
        put16(c, 0);
        put32(c, 0);
        put32(c, e.local_offset.value_or(offset));
        c += e.name;
    }
    std::vector<std::size_t> order = directory_order;
    // An empty order means the entries' own. A given one may leave entries out or repeat them, but
    // its positions must be below entries.size(), as they are used unchecked.
    if (order.empty())
        for (std::size_t i = 0; i < entries.size(); ++i) order.push_back(i);
    auto directory_offset = static_cast<std::uint32_t>(out.size());
    for (std::size_t i : order) out += central[i];
    auto directory_size = static_cast<std::uint32_t>(out.size() - directory_offset);
    // The field has 16 bits. For 70000 entries it holds 65535, where plain truncation would leave
    // 4464.
    auto count = static_cast<std::uint32_t>(std::min<std::size_t>(order.size(), 0xffff));
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, directory_size);
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, because writing to an unopened stream also sets its error
    // state.
    if (!out) throw std::runtime_error("write " + path.string());
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, not an exception.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

BackupFixture BackupFixture::of(const BackupArchiveData& data_document,
                                const std::map<std::string, std::string>& assets) {
    BackupFixture fixture;
    // The manifest is derived from the same document, so its counts agree with the data until a
    // test changes one of them.
    fixture.manifest = serialize_backup_manifest(sample_manifest(data_document));
    fixture.data = serialize_backup_data(data_document);
    fixture.others = assets;
    return fixture;
}

// Manifest first, then data, then the others sorted by name, as the map keeps them.
std::vector<FixtureEntry> BackupFixture::entries() const {
    std::vector<FixtureEntry> entries;
    if (with_manifest) entries.push_back(entry(std::string(kManifestPath), manifest));
    if (with_data) entries.push_back(entry(std::string(kDataPath), data));
    for (const auto& [name, content] : others) entries.push_back(entry(name, content));
    return entries;
}

std::string BackupFixture::computed_checksums() const {
    std::string text;
    for (const auto& e : entries())
        if (!e.name.ends_with('/'))
            append_checksum_line(text,
                                 ::marlinde::sha256_hex(ByteView(
                                     reinterpret_cast<const std::uint8_t*>(e.content.data()), e.content.size())),
                                 e.name);
    return text;
}

void BackupFixture::write(const std::filesystem::path& path) const {
    auto all = entries();
    // Computed at this moment, so parts changed after of() still get matching sums unless
    // checksums was set. The list is added last and does not contain itself.
    if (with_checksums) all.push_back(entry(std::string(kChecksumsPath), checksums.value_or(computed_checksums())));
    write_bytes(path, build_zip(all));
}

BackupArchiveData sample_backup_data(const std::vector<std::string>& bodies) {
    BackupArchiveData data;
    data.schema_version = 3;
    data.exported_at = "2026-03-09T10:00:00+00:00";
    data.app_version = "0.3.0";
    data.spaces.push_back(Space{"space_general", "General", "space_type_other", SpaceStatus::Active, true,
                                "2026-01-01T00:00:00+00:00", "2026-01-01T00:00:00+00:00", std::nullopt});
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        ConsumableItem item;
        // Ids count from 1 but sort keys from 0: the first body becomes "item_1" with key "k0".
        item.id = "item_" + std::to_string(i + 1);
        item.body = bodies[i];
        item.body_format = "plain";
        item.space_id = "space_general";
        item.space_name = "General";
        item.sort_key = "k" + std::to_string(i);
        item.source = "cli";
        // The remainder keeps the seconds to one digit, so the time stays well formed; the
        // eleventh item has the first one's time again.
        item.created_at = "2026-02-01T00:00:0" + std::to_string(i % 10) + "+00:00";
        item.updated_at = item.created_at;
        data.items.push_back(std::move(item));
    }
    return data;
}

BackupArchiveManifest sample_manifest(const BackupArchiveData& data) {
    BackupArchiveManifest manifest;
    manifest.format = "marlinde-backup";
    manifest.format_version = 1;
    manifest.created_at = data.exported_at;
    manifest.app_version = data.app_version;
    manifest.data_path = "data/marlinde.json";
    manifest.sqlite_path = "data/marlinde.sqlite";
    manifest.assets_root = "assets/";
    manifest.notes_root = "notes/";
    manifest.files = {"manifest.json", "data/marlinde.json"};
    manifest.counts = count_backup_data(data.spaces, data.items);
    manifest.plaintext = true;
    return manifest;
}

ItemAsset file_asset(const ConsumableItem& item, const std::string& id, const std::string& bytes) {
    ItemAsset asset;
    asset.id = id;
    asset.item_id = item.id;
    asset.kind = "file";
    asset.capture_mode = CaptureMode::File;
    asset.mime_type = "application/octet-stream";
    asset.filename = "report.bin";
    // Item "item_1" and id "a1" give "assets/items/item_1/a1.bin". The size and hash below hold
    // for an archive that stores these same bytes under that path.
    asset.relative_path = "assets/items/" + item.id + "/" + id + ".bin";
    asset.size_bytes = static_cast<std::int64_t>(bytes.size());
    asset.sha256 = ::marlinde::sha256_hex(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    asset.created_at = item.created_at;
    return asset;
}

}  // namespace marlinde::backup::testing
