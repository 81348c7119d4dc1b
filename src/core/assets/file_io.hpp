#pragma once
// Small POSIX file helpers for attachment and cache files: private modes
// (0600 files, 0700 directories), no symbolic link followed at the final
// component, and the system's error text as the cause of every failure.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/assets/bytes.hpp"
#include "core/error.hpp"

namespace marlinde {

Error errno_error(int error_number);

// Creates or truncates `path` (0600) and writes every byte.
Result<void> write_private_file(const std::filesystem::path& path, ByteView bytes);
// Writes every byte (interrupted writes repeated) and closes `fd` in any case.
Result<void> write_all_and_close(int fd, ByteView bytes);
// Reads a regular file (links followed), never more than `max_bytes`.
Result<Bytes> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);
// One rename that replaces whatever file stands at `to`.
Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file; failures are ignored.
void remove_file_quietly(const std::filesystem::path& path);

// ".{file name}.{uuid}.tmp" beside `final_path`, `fallback` standing in for a
// name that is missing or not UTF-8.
std::filesystem::path temporary_sibling(const std::filesystem::path& final_path, std::string_view fallback);

}  // namespace marlinde
