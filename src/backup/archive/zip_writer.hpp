#pragma once
// Writing a new zip file with libzip: every entry Deflate-compressed at the
// library's default level, with one MS-DOS time stamp, no comments and no
// extra fields. Entry content comes from sources that libzip pulls from, in
// entry order, while it writes the archive in finish().
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/error.hpp"

struct zip;

namespace marlinde::backup::archive {

struct DosTimestamp {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    bool operator==(const DosTimestamp&) const = default;
};

// UTC calendar fields at 2-second resolution; a time outside 1980-2107 gives
// 1980-01-01 00:00:00.
DosTimestamp dos_timestamp(std::chrono::system_clock::time_point utc);

// The content of one entry. open() is called once when libzip reaches the
// entry, then read() until it returns 0, then close(); open() may also be
// called again after a close() should libzip restart the entry.
class ZipEntrySource {
public:
    virtual ~ZipEntrySource() = default;
    // The size announced to libzip before the content is read (it decides
    // whether the entry needs zip64 fields; we never announce more than 4 GiB).
    virtual Result<std::uint64_t> size() = 0;
    virtual Result<void> open() = 0;
    virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
    virtual void close() = 0;
};

// Whether libzip can be called; the error names the library that cannot be loaded.
Result<void> require_zip_writer_library();

class ZipWriter {
public:
    // Creates the archive at `output` (truncating a file there). libzip
    // writes into a temporary file beside it and renames that at finish().
    static Result<ZipWriter> create(const std::filesystem::path& output);

    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) = delete;
    ~ZipWriter();  // discards an unfinished archive

    // Registers an entry; its source is read only in finish().
    Result<void> add(const std::string& name, std::unique_ptr<ZipEntrySource> source, DosTimestamp time);
    // Writes every entry and the central directory. A failure of a source is
    // returned unchanged; any other failure is libzip's error text.
    Result<void> finish();

    struct State;

private:
    explicit ZipWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace marlinde::backup::archive
