/*
 * Reads zip archives by offset from one open descriptor and decompresses entries piece by piece.
 * Control runs from open(), which finds the end record and bounds the central directory, through
 * read_directory(), which turns headers into ZipEntry values, to open_entry(), which checks the
 * local header and pairs the data range with a decoder. ZipEntryStream::read() then loads
 * compressed chunks and hands the unconsumed part to that decoder until output appears, judging
 * size and CRC-32 at the end. Streams borrow the reader's descriptor, so it must stay open while
 * they are read.
 */
#include "backup/archive/zip_reader.hpp"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/shared_libraries.hpp"

namespace marlinde::backup::archive {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::size_t kEndRecordSize = 22;
// The comment's length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557
// bytes before the end of the file.
constexpr std::size_t kMaxCommentSize = 0xffff;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kInputChunk = 64 * 1024;
// Handed to both liblzma decoders; an entry whose dictionary needs more than 256 MiB fails with
// "memory usage limit reached" instead of allocating it.
constexpr std::uint64_t kDecoderMemoryLimit = 256ull << 20;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagLzmaEndMarker = 0x0002;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;

// Values of the method field in the headers. Aes is listed just to be refused in open_entry; a
// number without a decoder ends in the default branch of make_decoder.
enum Method : std::uint16_t { Stored = 0, Deflate = 8, Lzma = 14, Zstandard = 93, Xz = 95, Aes = 99 };

// Zip fields are little-endian and unaligned, so they are put together byte by byte: 34 12 gives
// 0x1234 on every host.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(u32(p)) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

// The common result of the plain and the zip64 end record. The limit is the offset of whichever
// record supplied the numbers, since the directory has to lie before it.
struct EndRecord {
    std::uint64_t count;
    std::uint64_t directory_offset;
    std::uint64_t directory_size;
    std::uint64_t directory_limit;  // where the directory must end at the latest
};

// Follows the 20-byte locator that sits directly before the plain end record to the zip64 record,
// whose 64-bit fields replace the saturated ones.
Result<EndRecord> read_zip64_end(int fd, std::uint64_t end_offset) {
    if (end_offset < 20) return Error("zip64 end of central directory locator is missing");
    std::array<std::uint8_t, 20> locator{};
    TRY(read_exact_at(fd, locator.data(), locator.size(), end_offset - 20));
    if (u32(locator.data()) != kZip64LocatorSignature)
        return Error("zip64 end of central directory locator is missing");
    if (u32(locator.data() + 4) != 0 || u32(locator.data() + 16) > 1)
        return Error("multi-volume archives are not supported");
    std::uint64_t record_offset = u64(locator.data() + 8);
    // Comparing before subtracting keeps the unsigned difference from wrapping. With the end
    // record at 1000 the locator starts at 980, so the 56-byte record may start at 924 at the
    // latest.
    if (record_offset > end_offset - 20 || end_offset - 20 - record_offset < 56)
        return Error("zip64 end of central directory record is out of range");
    std::array<std::uint8_t, 56> record{};
    TRY(read_exact_at(fd, record.data(), record.size(), record_offset));
    if (u32(record.data()) != kZip64EndSignature) return Error("zip64 end of central directory record is missing");
    if (u32(record.data() + 16) != 0 || u32(record.data() + 20) != 0)
        return Error("multi-volume archives are not supported");
    // Entries on this volume against entries in total: they differ when part of the directory lies
    // on another volume.
    if (u64(record.data() + 24) != u64(record.data() + 32)) return Error("multi-volume archives are not supported");
    return EndRecord{u64(record.data() + 32), u64(record.data() + 48), u64(record.data() + 40), record_offset};
}

// Searches backwards, because the record's position depends on the length of the comment after it.
// A signature that fails the length test is passed over, as those four bytes may also occur inside
// the comment or in entry data.
Result<EndRecord> read_end_record(int fd) {
    std::uint64_t size = TRY(file_size(fd));
    if (size < kEndRecordSize) return Error("not a zip archive: end of central directory not found");
    std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecordSize + kMaxCommentSize));
    std::vector<std::uint8_t> tail(tail_size);
    TRY(read_exact_at(fd, tail.data(), tail.size(), size - tail_size));
    // Starts at the last position where a whole record fits and goes down to 0 without the
    // unsigned index wrapping. For a file of exactly 22 bytes the counter begins at 1, so the body
    // runs once, with at = 0.
    for (std::size_t at = tail_size - kEndRecordSize + 1; at-- > 0;) {
        const std::uint8_t* p = tail.data() + at;
        if (u32(p) != kEndSignature) continue;
        if (at + kEndRecordSize + u16(p + 20) != tail_size) continue;  // the comment must reach the end
        std::uint64_t end_offset = size - tail_size + at;
        std::uint16_t disk = u16(p + 4), directory_disk = u16(p + 6);
        std::uint16_t on_disk = u16(p + 8), total = u16(p + 10);
        std::uint32_t directory_size = u32(p + 12), directory_offset = u32(p + 16);
        // A field filled with ones means its value did not fit and is held in the zip64 record.
        // One such field is enough to take all the numbers from there, so this comes before the
        // volume checks on the short fields.
        if (total == 0xffff || directory_size == 0xffffffff || directory_offset == 0xffffffff)
            return read_zip64_end(fd, end_offset);
        if (disk != 0 || directory_disk != 0 || on_disk != total)
            return Error("multi-volume archives are not supported");
        return EndRecord{total, directory_offset, directory_size, end_offset};
    }
    return Error("not a zip archive: end of central directory not found");
}

// Sizes and offset that the central header marks as held in its zip64 extra field.
Result<void> apply_zip64_extra(const std::uint8_t* extra, std::size_t length, ZipEntry& entry, bool need_uncompressed,
                               bool need_compressed, bool need_offset) {
    // The extra area is a chain of blocks, each a 2-byte id, a 2-byte size and that many bytes. A
    // block that claims more than is left ends the walk, which then reports the zip64 field as
    // missing.
    std::size_t at = 0;
    while (at + 4 <= length) {
        std::uint16_t id = u16(extra + at), size = u16(extra + at + 2);
        if (at + 4 + size > length) break;
        if (id == 0x0001) {
            const std::uint8_t* p = extra + at + 4;
            std::size_t left = size;
            auto take = [&](std::uint64_t& out) -> Result<void> {
                if (left < 8) return Error("zip64 extra field is too short");
                out = u64(p);
                p += 8;
                left -= 8;
                return ok();
            };
            // The block holds values just for the fields that were saturated, in this fixed order,
            // so the order of these lines matters. If the offset alone is needed, the first 8
            // bytes are the offset.
            if (need_uncompressed) TRY(take(entry.uncompressed_size));
            if (need_compressed) TRY(take(entry.compressed_size));
            if (need_offset) TRY(take(entry.local_header_offset));
            return ok();
        }
        at += 4 + size;
    }
    return Error("zip64 extra field is missing");
}

// ---- decoders ----

struct DecodeStep {
    // What one decode call did. The stream moves its input position by consumed, adds produced to
    // its CRC and size, and stops decoding once finished is set.
    std::size_t consumed = 0;
    std::size_t produced = 0;
    bool finished = false;
};

}  // namespace

// The interface between read() and the compression methods. A decoder keeps its state between
// calls but not the input: bytes it leaves unconsumed are offered again next time.
class ZipEntryStream::Decoder {
public:
    virtual ~Decoder() = default;
    // `input` is every compressed byte not yet consumed; `input_complete`
    // says no more follow.
    virtual Result<DecodeStep> decode(std::span<const std::uint8_t> input, bool input_complete,
                                      std::span<std::uint8_t> output) = 0;
};

namespace {

class StoredDecoder final : public ZipEntryStream::Decoder {
public:
    Result<DecodeStep> decode(std::span<const std::uint8_t> input, bool input_complete,
                              std::span<std::uint8_t> output) override {
        std::size_t n = std::min(input.size(), output.size());
        // An empty span may have a null pointer, which memcpy must not be given even for a length
        // of 0.
        if (n > 0) std::memcpy(output.data(), input.data(), n);
        // Stored data has no end mark of its own, so it ends when the last input is copied out. An
        // empty entry is finished at its first call with nothing produced.
        return DecodeStep{n, n, input_complete && n == input.size()};
    }
};

class InflateDecoder final : public ZipEntryStream::Decoder {
public:
    static Result<std::unique_ptr<ZipEntryStream::Decoder>> create() {
        auto decoder = std::unique_ptr<InflateDecoder>(new InflateDecoder());
        // Negative window bits select raw Deflate, the form used in zip entries, without the zlib
        // header and checksum. ready_ is set after success, so the destructor ends just a stream
        // that was started.
        if (inflateInit2(&decoder->stream_, -MAX_WBITS) != Z_OK) return Error("start Deflate decoder");
        decoder->ready_ = true;
        return std::unique_ptr<ZipEntryStream::Decoder>(std::move(decoder));
    }
    ~InflateDecoder() override {
        if (ready_) inflateEnd(&stream_);
    }
    Result<DecodeStep> decode(std::span<const std::uint8_t> input, bool, std::span<std::uint8_t> output) override {
        stream_.next_in = const_cast<Bytef*>(input.data());
        stream_.avail_in = static_cast<uInt>(input.size());
        stream_.next_out = output.data();
        stream_.avail_out = static_cast<uInt>(output.size());
        int rc = inflate(&stream_, Z_NO_FLUSH);
        // Z_BUF_ERROR means that no progress was possible with these buffers, which is not damage
        // in itself; read() decides from the empty step whether the data has run out.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return Error(fmt::format("Deflate data is invalid: {}", stream_.msg ? stream_.msg : zError(rc)));
        return DecodeStep{input.size() - stream_.avail_in, output.size() - stream_.avail_out, rc == Z_STREAM_END};
    }

private:
    InflateDecoder() = default;
    z_stream stream_{};
    bool ready_ = false;
};

class ZstdDecoder final : public ZipEntryStream::Decoder {
public:
    static Result<std::unique_ptr<ZipEntryStream::Decoder>> create() {
        auto decoder = std::unique_ptr<ZstdDecoder>(new ZstdDecoder());
        decoder->stream_ = ZSTD_createDStream();
        if (!decoder->stream_) return Error("start Zstandard decoder");
        return std::unique_ptr<ZipEntryStream::Decoder>(std::move(decoder));
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
    Result<DecodeStep> decode(std::span<const std::uint8_t> input, bool, std::span<std::uint8_t> output) override {
        ZSTD_inBuffer in{input.data(), input.size(), 0};
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        // A positive result means the frame is still open: more input is wanted or output is
        // waiting for room. The positions in both buffers tell how far this call got.
        std::size_t rc = ZSTD_decompressStream(stream_, &out, &in);
        if (ZSTD_isError(rc)) return Error(fmt::format("Zstandard data is invalid: {}", ZSTD_getErrorName(rc)));
        // A frame ends with rc 0; a second frame would start afresh, which entries never hold.
        return DecodeStep{in.pos, out.pos, rc == 0};
    }

private:
    ZstdDecoder() = default;
    ZSTD_DStream* stream_ = nullptr;
};

std::string lzma_message(lzma_ret rc) {
    switch (rc) {
        case LZMA_MEM_ERROR: return "out of memory";
        case LZMA_MEMLIMIT_ERROR: return "memory usage limit reached";
        case LZMA_FORMAT_ERROR: return "file format not recognized";
        case LZMA_OPTIONS_ERROR: return "unsupported options";
        case LZMA_DATA_ERROR: return "compressed data is corrupt";
        case LZMA_BUF_ERROR: return "unexpected end of input";
        default: return fmt::format("error {}", static_cast<int>(rc));
    }
}

// XZ entries hold a whole .xz stream; LZMA entries hold a 4-byte version and
// size header, the 5 property bytes, then raw LZMA data, which the .lzma
// ("alone") decoder reads once it is handed the properties with the size.
class LzmaDecoder final : public ZipEntryStream::Decoder {
public:
    static Result<std::unique_ptr<ZipEntryStream::Decoder>> create_xz() {
        auto decoder = std::unique_ptr<LzmaDecoder>(new LzmaDecoder());
        // The flags are 0, so the decoder stops after one .xz stream instead of going on to a
        // concatenated one.
        lzma_ret rc = lzma_stream_decoder(&decoder->stream_, kDecoderMemoryLimit, 0);
        if (rc != LZMA_OK) return Error("start XZ decoder: " + lzma_message(rc));
        return std::unique_ptr<ZipEntryStream::Decoder>(std::move(decoder));
    }
    static Result<std::unique_ptr<ZipEntryStream::Decoder>> create_lzma(bool end_marker, std::uint64_t size) {
        auto decoder = std::unique_ptr<LzmaDecoder>(new LzmaDecoder());
        lzma_ret rc = lzma_alone_decoder(&decoder->stream_, kDecoderMemoryLimit);
        if (rc != LZMA_OK) return Error("start LZMA decoder: " + lzma_message(rc));
        // The 4-byte version and size header plus the 5 property bytes, to be collected before
        // liblzma sees anything.
        decoder->zip_header_left_ = 9;
        // In a .lzma header a size of all ones means unknown, which makes the decoder go by the
        // end marker. Without a marker it needs the declared size to know where to stop.
        decoder->size_ = end_marker ? ~std::uint64_t{0} : size;
        return std::unique_ptr<ZipEntryStream::Decoder>(std::move(decoder));
    }
    ~LzmaDecoder() override { lzma_end(&stream_); }

    Result<DecodeStep> decode(std::span<const std::uint8_t> input, bool input_complete,
                              std::span<std::uint8_t> output) override {
        std::size_t consumed = 0;
        // The header may come in pieces: if 4 bytes are offered, they are consumed, 5 stay
        // outstanding and the call returns without output.
        if (zip_header_left_ > 0) {
            std::size_t n = std::min(input.size(), zip_header_left_);
            header_.insert(header_.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
            zip_header_left_ -= n;
            consumed = n;
            if (zip_header_left_ > 0) {
                if (input_complete) return Error("LZMA header is truncated");
                return DecodeStep{consumed, 0, false};
            }
            if (u16(header_.data() + 2) != 5) return Error("LZMA properties have an unexpected size");
            // .lzma header: properties byte, dictionary size, uncompressed size.
            std::array<std::uint8_t, 13> alone{};
            std::memcpy(alone.data(), header_.data() + 4, 5);
            // The size is written little-endian into bytes 5 to 12: 300 becomes 2c 01 followed by
            // six zeros.
            for (int i = 0; i < 8; ++i) alone[5 + i] = static_cast<std::uint8_t>(size_ >> (8 * i));
            prefix_.assign(alone.begin(), alone.end());
            // The header bytes are dropped from the input here but stay in `consumed`, so the
            // returned total still counts them.
            input = input.subspan(n);
        }
        if (!prefix_.empty()) {
            // The header goes through first; it yields no output of its own.
            stream_.next_in = prefix_.data();
            stream_.avail_in = prefix_.size();
            stream_.next_out = output.data();
            stream_.avail_out = output.size();
            lzma_ret rc = lzma_code(&stream_, LZMA_RUN);
            if (rc != LZMA_OK) return Error("LZMA properties are invalid: " + lzma_message(rc));
            // Keeps whatever liblzma has not taken for the next call; entry data must not reach
            // the decoder before the whole rebuilt header has.
            prefix_.erase(prefix_.begin(),
                          prefix_.begin() + static_cast<std::ptrdiff_t>(prefix_.size() - stream_.avail_in));
            if (!prefix_.empty()) return DecodeStep{consumed, 0, false};
        }
        stream_.next_in = input.data();
        stream_.avail_in = input.size();
        stream_.next_out = output.data();
        stream_.avail_out = output.size();
        // After LZMA_FINISH liblzma accepts no new input. That holds because input_complete stays
        // true once the last chunk is loaded, and later calls offer just the rest of it.
        lzma_ret rc = lzma_code(&stream_, input_complete ? LZMA_FINISH : LZMA_RUN);
        // LZMA_BUF_ERROR reports a lack of progress, which is harmless while more input can
        // follow; after the last byte it means the data is cut short.
        if (rc != LZMA_OK && rc != LZMA_STREAM_END && !(rc == LZMA_BUF_ERROR && !input_complete))
            return Error("LZMA data is invalid: " + lzma_message(rc));
        return DecodeStep{consumed + input.size() - stream_.avail_in, output.size() - stream_.avail_out,
                          rc == LZMA_STREAM_END};
    }

private:
    LzmaDecoder() = default;

    // This initial value lets the destructor call lzma_end even when creating the decoder failed.
    lzma_stream stream_ = LZMA_STREAM_INIT;
    std::size_t zip_header_left_ = 0;
    std::vector<std::uint8_t> header_;
    // The rebuilt .lzma header, or the part of it not yet taken by liblzma; it stays empty for XZ.
    std::vector<std::uint8_t> prefix_;
    std::uint64_t size_ = 0;
};

Result<std::unique_ptr<ZipEntryStream::Decoder>> make_decoder(const ZipEntry& entry) {
    switch (entry.method) {
        case Stored:
            // Stored bytes are copied one for one, so unequal sizes contradict each other and are
            // refused before anything is read.
            if (entry.compressed_size != entry.uncompressed_size)
                return Error("stored entry has different compressed and uncompressed sizes");
            return std::unique_ptr<ZipEntryStream::Decoder>(std::make_unique<StoredDecoder>());
        case Deflate: return InflateDecoder::create();
        case Zstandard: return ZstdDecoder::create();
        case Xz: return LzmaDecoder::create_xz();
        case Lzma: return LzmaDecoder::create_lzma((entry.flags & kFlagLzmaEndMarker) != 0, entry.uncompressed_size);
        default: return Error(fmt::format("unsupported compression method {}", entry.method));
    }
}

}  // namespace

// ---- ZipEntryStream ----

ZipEntryStream::ZipEntryStream(int fd, const ZipEntry& entry, std::uint64_t data_offset,
                               std::unique_ptr<Decoder> decoder)
        : fd_(fd),
          expected_crc_(entry.crc32),
          expected_size_(entry.uncompressed_size),
          next_offset_(data_offset),
          end_offset_(data_offset + entry.compressed_size),
          decoder_(std::move(decoder)) {}

// Defaulted in this file because destroying or replacing the decoder pointer needs the complete
// Decoder type, which is defined above.
ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&&) noexcept = default;
ZipEntryStream::~ZipEntryStream() = default;

// Returns as soon as a decode step yields output, so a short count is not the end. A caller has to
// keep reading until it gets 0 or an error, because size and CRC-32 are judged in the call after
// the last bytes.
Result<std::size_t> ZipEntryStream::read(std::span<std::uint8_t> out) {
    if (finished_) {
        // The last bytes went out first, so the caller's own limits see them;
        // the entry's size and CRC-32 are judged after them.
        if (!checked_) {
            checked_ = true;
            if (produced_ != expected_size_)
                return Error(fmt::format("entry holds {} bytes but declares {}", produced_, expected_size_));
            if (crc_ != expected_crc_) return Error("CRC-32 of the entry does not match");
        }
        return std::size_t{0};
    }
    // Nothing can be produced into an empty buffer, so 0 marks the end of the entry just for a
    // non-empty one.
    if (out.empty()) return std::size_t{0};
    while (true) {
        // A new chunk replaces the buffer only after the old one is used up, so no pending bytes
        // are lost. 150000 compressed bytes are loaded as 65536, 65536 and 18928.
        if (input_pos_ == input_.size() && next_offset_ < end_offset_) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kInputChunk, end_offset_ - next_offset_));
            input_.resize(n);
            TRY(read_exact_at(fd_, input_.data(), n, next_offset_));
            next_offset_ += n;
            input_pos_ = 0;
        }
        // Worked out after the refill, so the decoder hears that the input is complete together
        // with the last chunk. An entry without compressed data is complete at once.
        bool complete = next_offset_ == end_offset_;
        std::span<const std::uint8_t> pending(input_.data() + input_pos_, input_.size() - input_pos_);
        DecodeStep step = TRY(decoder_->decode(pending, complete, out));
        input_pos_ += step.consumed;
        if (step.produced > 0)
            crc_ = static_cast<std::uint32_t>(::crc32(crc_, out.data(), static_cast<uInt>(step.produced)));
        produced_ += step.produced;
        if (step.finished) {
            finished_ = true;
            // Returning 0 here would signal the end with the checks skipped. The nested call takes
            // the finished_ branch above, so it goes one level deep.
            if (step.produced == 0) return read(out);
            return step.produced;
        }
        if (step.produced > 0) return step.produced;
        // Nothing is left to load or consume and the decoder still has not reported its end, so
        // another round would change nothing.
        if (complete && input_pos_ == input_.size() && step.consumed == 0)
            return Error("compressed data ends before its stream does");
        // Input was on offer, yet the step neither took nor produced a byte; looping would repeat
        // it forever. A step that consumed input without output, such as a header, goes round
        // again.
        if (step.consumed == 0 && !pending.empty()) return Error("compressed data cannot be decoded");
    }
}

// ---- ZipReader ----

Result<void> require_zip_reader_libraries() { return require_libraries({"libz.so.", "liblzma.so.", "libzstd.so."}); }

// Takes over the descriptor and locates the directory without reading its headers, so damage
// inside them shows up later, in read_directory.
Result<ZipReader> ZipReader::open(FileDescriptor file) {
    // Its entries' decompressors are made only after this.
    TRY(require_zip_reader_libraries());
    EndRecord end = TRY(read_end_record(file.get()));
    // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids an
    // overflowing sum. read_directory relies on this when it adds offset and size.
    if (end.directory_offset > end.directory_limit || end.directory_size > end.directory_limit - end.directory_offset)
        return Error("central directory is out of range");
    return ZipReader(std::move(file), end.count, end.directory_offset, end.directory_size);
}

// Damage does not discard what was read: the entries before the bad header are returned with
// `fault` set, so a caller has to look at both.
ZipDirectory ZipReader::read_directory() const {
    // Header by header, so a directory that claims to be huge costs no memory up front.
    ZipDirectory directory;
    std::uint64_t at = directory_offset_;
    const std::uint64_t end = directory_offset_ + directory_size_;
    // Moves the collected directory out, so it is to be used just as the value of a return
    // statement.
    auto fault = [&](Error error) {
        directory.fault = std::move(error);
        return std::move(directory);
    };
    std::array<std::uint8_t, kCentralHeaderSize> header{};
    std::vector<std::uint8_t> variable;
    for (std::uint64_t i = 0; i < entry_count_; ++i) {
        // The checks in this loop keep `at` from passing `end`, so these differences cannot wrap.
        // They also stop an entry count larger than the directory has room for.
        if (end - at < kCentralHeaderSize) return fault(Error("central directory header is missing"));
        if (auto read = read_exact_at(file_.get(), header.data(), header.size(), at); !read)
            return fault(std::move(read).error());
        const std::uint8_t* p = header.data();
        if (u32(p) != kCentralHeaderSignature) return fault(Error("central directory header is missing"));
        std::size_t name_length = u16(p + 28), extra_length = u16(p + 30), comment_length = u16(p + 32);
        if (end - at - kCentralHeaderSize < name_length + extra_length + comment_length)
            return fault(Error("central directory header is truncated"));
        // Name and extra field are read together, as they are adjacent; the comment is skipped by
        // the step at the end of the loop.
        variable.resize(name_length + extra_length);
        if (auto read = read_exact_at(file_.get(), variable.data(), variable.size(), at + kCentralHeaderSize); !read)
            return fault(std::move(read).error());
        ZipEntry entry;
        entry.flags = u16(p + 8);
        entry.method = u16(p + 10);
        entry.crc32 = u32(p + 16);
        entry.compressed_size = u32(p + 20);
        entry.uncompressed_size = u32(p + 24);
        entry.local_header_offset = u32(p + 42);
        entry.name.assign(reinterpret_cast<const char*>(variable.data()), name_length);
        // Volume 0 is the sole one supported; 0xffff is let through as the mark of a value moved
        // to the zip64 field.
        if (u16(p + 34) != 0 && u16(p + 34) != 0xffff) return fault(Error("multi-volume archives are not supported"));
        // The flags are taken before apply_zip64_extra overwrites these fields, and they tell it
        // which values to expect in the block.
        bool need_uncompressed = entry.uncompressed_size == 0xffffffff;
        bool need_compressed = entry.compressed_size == 0xffffffff;
        bool need_offset = entry.local_header_offset == 0xffffffff;
        if (need_uncompressed || need_compressed || need_offset) {
            auto applied = apply_zip64_extra(variable.data() + name_length, extra_length, entry, need_uncompressed,
                                             need_compressed, need_offset);
            if (!applied) return fault(std::move(applied).error());
        }
        directory.entries.push_back(std::move(entry));
        at += kCentralHeaderSize + name_length + extra_length + comment_length;
    }
    return directory;
}

// Checks the entry against its local header before making a decoder, so a mismatch is reported
// before any data is decompressed.
Result<ZipEntryStream> ZipReader::open_entry(const ZipEntry& entry) const {
    if ((entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || entry.method == Aes)
        return Error("encrypted entries are not supported");
    // Local headers and entry data have to lie before the central directory, so its start bounds
    // both range checks below.
    std::uint64_t limit = directory_offset_;
    if (entry.local_header_offset > limit || limit - entry.local_header_offset < kLocalHeaderSize)
        return Error("local header offset is out of range");
    std::array<std::uint8_t, kLocalHeaderSize> header{};
    TRY(read_exact_at(file_.get(), header.data(), header.size(), entry.local_header_offset));
    if (u32(header.data()) != kLocalHeaderSignature) return Error("local header signature is missing");
    // The lengths come from the local header because its extra field may differ from the central
    // one. With the header at 1000, a name of 8 and an extra field of 28 bytes, the data starts at
    // 1000 + 30 + 8 + 28 = 1066.
    std::uint64_t name_length = u16(header.data() + 26), extra_length = u16(header.data() + 28);
    std::uint64_t data_offset = entry.local_header_offset + kLocalHeaderSize + name_length + extra_length;
    if (data_offset > limit || limit - data_offset < entry.compressed_size) return Error("entry data is out of range");
    std::string local_name(name_length, '\0');
    TRY(read_exact_at(file_.get(), local_name.data(), local_name.size(), entry.local_header_offset + kLocalHeaderSize));
    // Both headers must give the same name, byte for byte; otherwise the offset leads to some
    // other entry's data.
    if (local_name != entry.name) return Error("local header name differs from the central directory");
    auto decoder = TRY(make_decoder(entry));
    // The stream gets the bare descriptor number, not ownership, and takes sizes and CRC-32 from
    // the central directory's entry rather than from the local header.
    return ZipEntryStream(file_.get(), entry, data_offset, std::move(decoder));
}

}  // namespace marlinde::backup::archive
