/*
 * Turns a file on disk, or Base64 text that already holds a file's content, into an attachment
 * draft of kind File. The path route takes the name from the path, opens the file under guards,
 * reads it within the size limit and encodes it; the text route checks length and encoding and
 * keeps the text. Both end in the same builder, which derives the type from the file name alone.
 */
#include "core/assets/file_drafts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/assets/base64.hpp"
#include "core/assets/draft_checks.hpp"
#include "core/assets/mime.hpp"
#include "core/assets/path_components.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

constexpr std::string_view kTooLarge = "attachment exceeds 25 MiB limit";
constexpr std::string_view kNotRegular = "only regular files can be attached";

// Owns the descriptor, so every early return after the open closes it. Copying is disabled because
// two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

CaptureAssetDraft file_draft(std::string name, std::string bytes_base64) {
    CaptureAssetDraft draft;
    draft.mode = CaptureMode::File;
    draft.kind = CaptureAssetKind::File;
    // The type has to be derived before the next line moves the name away.
    draft.mime_type = mime_type_for_file_name(name);
    draft.original_filename = std::move(name);
    draft.bytes_base64 = std::move(bytes_base64);
    draft.width = 0;
    draft.height = 0;
    return draft;
}

}  // namespace

Result<CaptureAssetDraft> execute_prepare_capture_asset_from_file(std::string_view path_text) {
    std::filesystem::path path{std::string(path_text)};
    // The name is settled before the file system is touched, so "/" or an empty path fails here
    // whatever exists on disk.
    auto name = posix_file_name(path);
    if (!name) return Error("could not read a filename from " + std::string(path_text));

    // lstat first and O_NOFOLLOW|O_NONBLOCK on open: a link, FIFO or device is
    // refused before it could be followed or block the reader.
    struct stat link_info {};
    // A failing lstat is passed over on purpose: the open below then reports the system's reason,
    // such as a missing file.
    if (::lstat(path.c_str(), &link_info) == 0 && !S_ISREG(link_info.st_mode)) return Error(std::string(kNotRegular));
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        // O_NOFOLLOW yields ELOOP for a link at the final component, which covers a link that
        // appeared after the lstat.
        if (errno == ELOOP) return Error(std::string(kNotRegular));
        return Error(std::string("open attachment: ") + std::strerror(errno));
    }
    // The path may name something else by now, so type and size are taken again from the
    // descriptor that will be read.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return Error(std::string("inspect attachment: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return Error(std::string(kNotRegular));
    if (static_cast<std::uint64_t>(info.st_size) > kAttachmentSizeLimit) return Error(std::string(kTooLarge));

    Bytes content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[64 * 1024];
    // st_size is only a snapshot and the file may grow while it is read. The loop therefore allows
    // one byte beyond the limit, which is enough to tell "exactly full" from "too large". With the
    // content at the limit, the next request is for 1 byte.
    while (content.size() <= kAttachmentSizeLimit) {
        std::size_t want = std::min<std::size_t>(sizeof chunk, kAttachmentSizeLimit + 1 - content.size());
        ssize_t got = ::read(file.get(), chunk, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Error(std::string("read attachment: ") + std::strerror(errno));
        if (got == 0) break;
        content.insert(content.end(), chunk, chunk + got);
    }
    if (content.size() > kAttachmentSizeLimit) return Error(std::string(kTooLarge));
    return file_draft(std::move(*name), encode_base64(content));
}

Result<CaptureAssetDraft> execute_prepare_capture_asset_from_file_bytes(std::string_view bytes_base64,
                                                                        std::string_view filename) {
    // Bounds the work before anything is decoded.
    if (bytes_base64.size() > kAttachmentBase64Limit) return Error(std::string(kTooLarge));
    auto decoded = decode_base64_strict(bytes_base64);
    if (!decoded) return Error("decode pasted file bytes: " + decoded.error().message());
    // The length check alone is not enough: 34,952,536 characters without padding decode to
    // 26,214,402 bytes, two over the limit.
    if (decoded->size() > kAttachmentSizeLimit) return Error(std::string(kTooLarge));
    std::string name(trim_white_space(filename));
    if (name.empty()) name = "pasted-file";
    // The decoded bytes served only as a check and are dropped.
    return file_draft(std::move(name), std::string(bytes_base64));
}

}  // namespace marlinde
