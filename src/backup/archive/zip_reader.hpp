#pragma once
// A zip container reader of our own: the central directory in its own order,
// each entry's local header checked against it, and the content decompressed
// as a stream (stored, Deflate, LZMA, Zstandard, XZ) with its CRC-32 and size
// checked at the end. Encrypted entries are refused. Nothing is written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backup/archive/file_descriptor.hpp"
#include "core/error.hpp"

namespace marlinde::backup::archive {

struct ZipEntry {
    std::string name;  // bytes as stored in the central directory
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
};

// The central directory as far as it could be parsed: `fault`, when set, is
// the error of the entry at position `entries.size()`.
struct ZipDirectory {
    std::vector<ZipEntry> entries;
    std::optional<Error> fault;
};

class ZipEntryStream {
public:
    class Decoder;

    ZipEntryStream(ZipEntryStream&&) noexcept;
    ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
    ~ZipEntryStream();

    // Up to `out.size()` decompressed bytes; 0 once the entry has ended and
    // its CRC-32 and size have been checked.
    Result<std::size_t> read(std::span<std::uint8_t> out);

private:
    friend class ZipReader;
    ZipEntryStream(int fd, const ZipEntry& entry, std::uint64_t data_offset, std::unique_ptr<Decoder> decoder);

    int fd_;
    std::uint32_t expected_crc_;
    std::uint64_t expected_size_;
    std::uint64_t next_offset_;
    std::uint64_t end_offset_;
    std::unique_ptr<Decoder> decoder_;
    std::vector<std::uint8_t> input_;
    std::size_t input_pos_ = 0;
    std::uint32_t crc_ = 0;
    std::uint64_t produced_ = 0;
    bool finished_ = false;
    bool checked_ = false;
};

// Whether the decompressors (zlib, liblzma, libzstd) can be called; the error
// names the library that cannot be loaded.
Result<void> require_zip_reader_libraries();

class ZipReader {
public:
    // Finds the end-of-central-directory record (zip64 included).
    static Result<ZipReader> open(FileDescriptor file);

    // The number of entries the archive's directory announces.
    std::uint64_t entry_count() const { return entry_count_; }
    ZipDirectory read_directory() const;
    // Checks the entry's local header (signature, name equal to the central
    // directory's, offsets inside the archive) and starts its decompression.
    Result<ZipEntryStream> open_entry(const ZipEntry& entry) const;

private:
    ZipReader(FileDescriptor file, std::uint64_t count, std::uint64_t directory_offset, std::uint64_t directory_size)
            : file_(std::move(file)),
              entry_count_(count),
              directory_offset_(directory_offset),
              directory_size_(directory_size) {}

    FileDescriptor file_;
    std::uint64_t entry_count_;
    std::uint64_t directory_offset_;
    std::uint64_t directory_size_;
};

}  // namespace marlinde::backup::archive
