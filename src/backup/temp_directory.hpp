#pragma once
// The working files of export and import: each named ".marlinde-{kind}-{pid}-"
// and 6 random letters or digits (the export's temporary archive with ".tmp"
// after it), so that a later export or import knows them as ours and can tell
// whether the process that made them is gone; directories that remove
// themselves with their content; and the free-space probe that decides where
// staging may go.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::backup {

// What a working file is for; part of its name.
enum class WorkKind { Import, Export, Archive };

class TempDirectory {
public:
    TempDirectory() = default;  // owns nothing
    // A new directory (mode 0700) directly inside `parent`, named as above; a
    // taken name is retried with a new random part, at most 65536 times
    // ("too many temporary files exist").
    static Result<TempDirectory> create_in(const std::filesystem::path& parent, WorkKind kind);

    TempDirectory(TempDirectory&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempDirectory& operator=(TempDirectory&& other) noexcept;
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory();  // removes the directory and its content; errors are ignored

    const std::filesystem::path& path() const { return path_; }
    // Leaves the directory on disk, owned by nobody.
    std::filesystem::path release() { return std::exchange(path_, {}); }

private:
    explicit TempDirectory(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// A new working file's name: ".marlinde-import-{pid}-Ab3xY9", ".marlinde-export-…"
// or ".marlinde-backup-{pid}-Ab3xY9.tmp" (the export's temporary archive).
std::string work_file_name(WorkKind kind);
// The process that owns a working file of this name (a temporary archive's
// also when libzip's suffix "." and 6 letters or digits follows, the file
// libzip writes before it renames it over ours); none for other names.
std::optional<pid_t> work_file_owner(std::string_view name);

// `length` random ASCII letters and digits from the operating system's generator.
std::string random_alphanumeric(std::size_t length);

// The operating system's temporary directory (TMPDIR, else /tmp).
Result<std::filesystem::path> system_temp_directory();

// Bytes available to this user on the file system that holds `path`.
using FreeSpaceProbe = std::function<Result<std::uint64_t>(const std::filesystem::path& path)>;
Result<std::uint64_t> available_disk_space(const std::filesystem::path& path);

// Room kept free beyond what a step writes, so staging never fills a disk.
inline constexpr std::uint64_t kFreeSpaceReserve = 64ull << 20;

// Succeeds when `path` has room for `bytes` plus the reserve; otherwise
// "not enough free disk space in {}: {} bytes needed, {} available".
Result<void> require_free_space(const FreeSpaceProbe& probe, const std::filesystem::path& path, std::uint64_t bytes);

}  // namespace marlinde::backup
