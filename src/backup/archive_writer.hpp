#pragma once
// Writing a backup archive: the caller's entries in list order, each hashed
// while it is compressed, then "checksums.sha256" with one line per entry.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace marlinde::backup {

struct BackupArchiveEntry {
    struct Bytes {
        std::string content;
    };
    struct File {
        std::filesystem::path source;
    };

    std::string path;  // written exactly as given
    std::variant<Bytes, File> content;
};

// Creates (or truncates) `output` and writes the archive. Files are read in
// 65,536-byte pieces and never held whole; every entry gets one DOS time
// stamp, the UTC time when the call starts. `on_entry`, when given, is told
// the position of each entry as libzip starts it ("checksums.sha256" being
// `entries.size()`).
Result<void> write_backup_zip(const std::filesystem::path& output, const std::vector<BackupArchiveEntry>& entries,
                              const std::function<void(std::size_t entry)>& on_entry = {});

}  // namespace marlinde::backup
