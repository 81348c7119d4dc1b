/*
 * Names, creates, recognises and deletes the working files of backup runs, and checks disk space
 * before they are written. work_file_name joins a prefix, the process id and a random part;
 * work_file_owner takes such a name apart again, so a change to one needs the same change in the
 * other. A TempDirectory owns its directory as long as path_ is not empty, and deletes it when
 * destroyed or assigned over.
 */
#include "backup/temp_directory.hpp"

#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace marlinde::backup {
namespace {

// Used both to make names and to check them: another length would make names already on disk
// unrecognisable.
constexpr std::size_t kRandomLength = 6;
constexpr std::string_view kArchiveSuffix = ".tmp";
// libzip writes an archive into "{name}.XXXXXX" and renames that over {name} when it finishes.
constexpr std::size_t kLibzipRandomLength = 6;

std::string_view kind_prefix(WorkKind kind) {
    switch (kind) {
        case WorkKind::Import: return ".marlinde-import-";
        case WorkKind::Export: return ".marlinde-export-";
        default: return ".marlinde-backup-";
    }
}

// Compares ASCII ranges directly, so the answer does not depend on the locale as std::isalnum's
// does.
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

TempDirectory& TempDirectory::operator=(TempDirectory&& other) noexcept {
    // Without this test, self-assignment would delete the directory it is meant to keep.
    if (this != &other) {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
        path_ = std::move(other.path_);
        // A moved-from path has no promised value. Clearing it leaves one owner, so the other's
        // destructor deletes nothing.
        other.path_.clear();
    }
    return *this;
}

TempDirectory::~TempDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string random_alphanumeric(std::size_t length) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr unsigned kSize = sizeof(kAlphabet) - 1;  // 62
    std::string out;
    while (out.size() < length) {
        unsigned char byte = 0;
        ssize_t got = getrandom(&byte, 1, 0);
        // A signal may interrupt the call, which is then repeated. Other failures abort rather
        // than yield a name that is not random.
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) {
            std::fputs("fatal internal error: operating system random source failed\n", stderr);
            std::abort();
        }
        // Byte 247 gives 247 % 62 = 61, the last character. Bytes 248 to 255 would give 'a' to 'h'
        // a fifth chance where the others have four.
        if (byte >= 248) continue;  // 248 = 4 * 62: keeps every character equally likely
        out.push_back(kAlphabet[byte % kSize]);
    }
    return out;
}

Result<TempDirectory> TempDirectory::create_in(const std::filesystem::path& parent, WorkKind kind) {
    for (int attempt = 0; attempt < 65536; ++attempt) {
        auto candidate = parent / work_file_name(kind);
        // mkdir tests and creates in one step, so two processes cannot both get the same name.
        // Only a taken name is tried again; a missing parent, say, is reported at once.
        if (::mkdir(candidate.c_str(), 0700) == 0) return TempDirectory(std::move(candidate));
        if (errno != EEXIST) return Error(std::strerror(errno));
    }
    return Error("too many temporary files exist");
}

std::string work_file_name(WorkKind kind) {
    std::string name = fmt::format("{}{}-{}", kind_prefix(kind), ::getpid(), random_alphanumeric(kRandomLength));
    if (kind == WorkKind::Archive) name += kArchiveSuffix;
    return name;
}

std::optional<pid_t> work_file_owner(std::string_view name) {
    for (WorkKind kind : {WorkKind::Import, WorkKind::Export, WorkKind::Archive}) {
        std::string_view prefix = kind_prefix(kind);
        if (!name.starts_with(prefix)) continue;
        std::string_view rest = name.substr(prefix.size());
        if (kind == WorkKind::Archive) {
            // For "123-zzzzzz.tmp.k3x9q0" the last 7 characters, ".k3x9q0", are cut off and
            // "123-zzzzzz.tmp" remains. Without libzip's suffix the last 7 are "zzz.tmp", which do
            // not start with a dot, so nothing is cut.
            std::string_view libzip =
                rest.size() > kLibzipRandomLength + 1 ? rest.substr(rest.size() - kLibzipRandomLength - 1) : "";
            if (libzip.starts_with('.') && std::all_of(libzip.begin() + 1, libzip.end(), is_alnum))
                rest.remove_suffix(libzip.size());
            if (!rest.ends_with(kArchiveSuffix)) return std::nullopt;
            rest.remove_suffix(kArchiveSuffix.size());
        }
        auto hyphen = rest.find('-');
        // At most 9 digits keeps the number below 1,000,000,000, so the sum below cannot overflow
        // a 32-bit pid_t.
        if (hyphen == std::string_view::npos || hyphen == 0 || hyphen > 9) return std::nullopt;
        std::string_view digits = rest.substr(0, hyphen), random = rest.substr(hyphen + 1);
        if (random.size() != kRandomLength || !std::all_of(random.begin(), random.end(), is_alnum)) return std::nullopt;
        pid_t pid = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            pid = pid * 10 + (c - '0');
        }
        if (pid <= 0) return std::nullopt;
        return pid;
    }
    return std::nullopt;
}

Result<std::filesystem::path> system_temp_directory() {
    std::error_code error;
    auto path = std::filesystem::temp_directory_path(error);
    if (error) return Error(error.message());
    return path;
}

Result<std::uint64_t> available_disk_space(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return Error(std::strerror(errno));
    // Both factors are widened before the multiplication, so a large disk does not overflow a
    // narrower type.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

Result<void> require_free_space(const FreeSpaceProbe& probe, const std::filesystem::path& path, std::uint64_t bytes) {
    std::uint64_t available = TRY(context(probe(path), [&] { return "read free disk space of " + path.string(); }));
    // For 100 bytes this is 67108964; exactly that much available is enough.
    std::uint64_t needed = bytes + kFreeSpaceReserve;
    if (available < needed)
        return Error(fmt::format("not enough free disk space in {}: {} bytes needed, {} available", path.string(),
                                 needed, available));
    return ok();
}

}  // namespace marlinde::backup
