/*
 * Builds the zip by handing the zip writer one pull source per entry and letting it drain them
 * when the archive is finished. The sources share one WriteProgress on the stack of
 * write_backup_zip: each hashes its bytes as they go past and leaves the digest in its slot. The
 * checksums source is added last, because it turns those slots into text when it is opened. After
 * a failure the same progress record tells which entry was being written.
 */
#include "backup/archive_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "backup/archive/zip_writer.hpp"
#include "backup/archive_documents.hpp"
#include "backup/checksums.hpp"
#include "core/assets/sha256.hpp"

namespace marlinde::backup {
namespace {

// Upper bound of one file read, and so of the piece hashed at a time.
constexpr std::size_t kChunkSize = 65536;

// What the sources of one archive share: each finished entry's digest, in
// list order, and the entry libzip is reading now.
struct WriteProgress {
    // A slot stays empty until its entry has been read to the end, which is how ChecksumsSource
    // notices an entry that was skipped or cut short.
    std::vector<std::optional<std::string>> digests;
    // Same indexes as digests. The checksums file has no slot in either list; the index
    // paths.size() stands for it.
    std::vector<std::string> paths;
    std::optional<std::size_t> current;  // opened and not read to its end
    // Points at the caller's function, which may itself be empty, so both the pointer and the
    // function are tested before the call.
    const std::function<void(std::size_t)>* on_entry = nullptr;
};

// Sets current before the callback runs. Each open() comes through here, so an entry opened twice
// is announced twice.
void start_entry(WriteProgress& progress, std::size_t index) {
    progress.current = index;
    if (progress.on_entry && *progress.on_entry) (*progress.on_entry)(index);
}

// Called on the empty read that marks the end of an entry; clearing current means a later failure
// is not blamed on it.
void finish_entry(WriteProgress& progress, std::size_t index, Sha256Hasher& hasher) {
    progress.digests[index] = sha256_digest_hex(hasher.finish());
    progress.current.reset();
}

// Refers to the caller's string without copying it, so the entry list must stay alive and
// unchanged until the archive is finished.
class BytesSource final : public archive::ZipEntrySource {
public:
    BytesSource(const std::string& bytes, WriteProgress& progress, std::size_t index)
            : bytes_(bytes), progress_(progress), index_(index) {}
    Result<std::uint64_t> size() override { return bytes_.size(); }
    Result<void> open() override {
        // Rewinding and starting a new hash let a repeated open() deliver the entry from its first
        // byte with a correct digest.
        offset_ = 0;
        hasher_ = Sha256Hasher();
        start_entry(progress_, index_);
        return ok();
    }
    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        // Hands out what fits or what is left. For "{}" and a large buffer the first read gives 2
        // bytes and the second gives 0, and that second read stores the digest.
        std::size_t n = std::min(out.size(), bytes_.size() - offset_);
        std::memcpy(out.data(), bytes_.data() + offset_, n);
        hasher_.update(std::span<const std::uint8_t>(out.data(), n));
        offset_ += n;
        if (n == 0) finish_entry(progress_, index_, hasher_);
        return n;
    }
    void close() override {}

private:
    const std::string& bytes_;
    WriteProgress& progress_;
    std::size_t index_;
    std::size_t offset_ = 0;
    Sha256Hasher hasher_;
};

// Holds no descriptor until open(), so adding an entry costs only its path.
class FileSource final : public archive::ZipEntrySource {
public:
    FileSource(const std::filesystem::path& source, WriteProgress& progress, std::size_t index)
            : source_(source), progress_(progress), index_(index) {}
    // Releases the descriptor if the source is dropped between open() and close().
    ~FileSource() override { close(); }

    Result<std::uint64_t> size() override {
        struct stat info {};
        // Worded like the failure in open(), so a missing file gives the same message whichever of
        // the two meets it first.
        if (::stat(source_.c_str(), &info) != 0) return Error("open " + source_.string(), Error(std::strerror(errno)));
        return static_cast<std::uint64_t>(info.st_size);
    }
    Result<void> open() override {
        // A repeated open() would otherwise lose the earlier descriptor without closing it.
        close();
        fd_ = ::open(source_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return Error("open " + source_.string(), Error(std::strerror(errno)));
        hasher_ = Sha256Hasher();
        start_entry(progress_, index_);
        return ok();
    }
    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        // libzip asks for more at a time; each read stays one 64 KiB piece.
        std::size_t want = std::min(out.size(), kChunkSize);
        ssize_t n;
        // A signal that interrupts the call before any byte arrives is no failure, so the read is
        // tried again.
        do {
            n = ::read(fd_, out.data(), want);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return Error("write zip entry " + progress_.paths[index_],
                         Error("read backup source file", Error(std::strerror(errno))));
        // Only the n bytes received are hashed, as a read may return fewer than asked for.
        hasher_.update(std::span<const std::uint8_t>(out.data(), static_cast<std::size_t>(n)));
        if (n == 0) finish_entry(progress_, index_, hasher_);
        return static_cast<std::size_t>(n);
    }
    void close() override {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second close() harmless; the destructor relies on this.
        fd_ = -1;
    }

private:
    std::filesystem::path source_;
    WriteProgress& progress_;
    std::size_t index_;
    int fd_ = -1;
    Sha256Hasher hasher_;
};

// The checksums file, built when libzip reaches it: every entry before it
// has been read in full by then.
class ChecksumsSource final : public archive::ZipEntrySource {
public:
    explicit ChecksumsSource(WriteProgress& progress) : progress_(progress) {}
    Result<std::uint64_t> size() override {
        std::uint64_t size = 0;
        // The size is computable before any digest exists: 64 hex digits, two spaces, the path and
        // a newline. "manifest.json" has 13 characters, so its line takes 80 bytes. This must
        // change together with append_checksum_line.
        for (const auto& path : progress_.paths) size += 64 + 2 + path.size() + 1;
        return size;
    }
    Result<void> open() override {
        text_.clear();
        for (std::size_t i = 0; i < progress_.paths.size(); ++i) {
            // An empty slot means the entry was not read to its end, and a checksums file without
            // its line would fail verification later.
            if (!progress_.digests[i])
                return Error("start zip entry " + std::string(kChecksumsPath),
                             Error("entry " + progress_.paths[i] + " was not written"));
            append_checksum_line(text_, *progress_.digests[i], progress_.paths[i]);
        }
        offset_ = 0;
        start_entry(progress_, progress_.paths.size());
        return ok();
    }
    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        std::size_t n = std::min(out.size(), text_.size() - offset_);
        std::memcpy(out.data(), text_.data() + offset_, n);
        offset_ += n;
        // The checksums file has no digest slot, so only current is cleared here and finish_entry
        // is not used.
        if (n == 0) progress_.current.reset();
        return n;
    }
    void close() override {}

private:
    WriteProgress& progress_;
    std::string text_;
    std::size_t offset_ = 0;
};

}  // namespace

Result<void> write_backup_zip(const std::filesystem::path& output, const std::vector<BackupArchiveEntry>& entries,
                              const std::function<void(std::size_t entry)>& on_entry) {
    // libzip touches the file only when it finishes; the file is created (or
    // truncated) here so that a bad path fails at once.
    auto create = [&]() -> Result<archive::ZipWriter> {
        // Mode 0600 limits a newly created archive to its owner; a file that already exists keeps
        // its mode.
        int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return Error(std::strerror(errno));
        ::close(fd);
        return archive::ZipWriter::create(output);
    };
    auto writer = TRY(context(create(), [&] { return "create backup archive " + output.string(); }));
    auto time = archive::dos_timestamp(std::chrono::system_clock::now());

    // Declared after writer and so destroyed before it: close() and the destructors of the sources
    // must not touch progress.
    WriteProgress progress;
    progress.on_entry = &on_entry;
    progress.digests.resize(entries.size());
    progress.paths.reserve(entries.size() + 1);
    for (const auto& entry : entries) progress.paths.push_back(entry.path);

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        std::unique_ptr<archive::ZipEntrySource> source;
        if (const auto* bytes = std::get_if<BackupArchiveEntry::Bytes>(&entry.content))
            source = std::make_unique<BytesSource>(bytes->content, progress, i);
        else
            source =
                std::make_unique<FileSource>(std::get<BackupArchiveEntry::File>(entry.content).source, progress, i);
        TRY(context(writer.add(entry.path, std::move(source), time), [&] { return "start zip entry " + entry.path; }));
    }
    // Has to stay the last entry added, since its open() needs the digests of all the others.
    TRY(context(writer.add(std::string(kChecksumsPath), std::make_unique<ChecksumsSource>(progress), time),
                [] { return "start zip entry " + std::string(kChecksumsPath); }));

    auto finished = writer.finish();
    if (finished) return ok();
    // The sources in this file give each error a cause. A new source must do the same, or its
    // failure is taken for one of libzip's and wrapped again below.
    Error error = std::move(finished).error();
    if (error.has_cause()) return error;  // a source's own failure, with its context
    // With no entry open, the failure belongs to the archive as a whole and no path can be named.
    if (!progress.current) return Error("finish backup archive", std::move(error));
    // libzip failed while an entry was being written.
    std::string path =
        *progress.current < progress.paths.size() ? progress.paths[*progress.current] : std::string(kChecksumsPath);
    return Error("write zip entry " + path, Error("write backup source file to zip", std::move(error)));
}

}  // namespace marlinde::backup
