#pragma once
// Profile data is private to its user: directories we create are 0700 and
// files 0600 on POSIX systems. Errors carry strerror text as their cause.
#include <filesystem>

#include "core/error.hpp"

namespace marlinde {

// Creates `dir` and every missing ancestor (new ones 0700).
Result<void> create_private_directories(const std::filesystem::path& dir);
// Creates an empty file with mode 0600 when nothing exists at `path`.
Result<void> create_private_file_if_missing(const std::filesystem::path& path);
// The same for a database file, following a link at `path`: a dangling
// link gets its target created 0600 (SQLite would create it 0644).
Result<void> create_private_file_through_links_if_missing(const std::filesystem::path& path);

}  // namespace marlinde
