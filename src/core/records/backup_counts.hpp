#pragma once
#include <cstdint>

namespace marlinde {

// Tally of a backup archive's data document, carried in its manifest.
struct BackupArchiveCounts {
    std::uint64_t spaces = 0;
    std::uint64_t archived_spaces = 0;
    std::uint64_t items = 0;
    std::uint64_t deleted_items = 0;

    bool operator==(const BackupArchiveCounts&) const = default;
};

}  // namespace marlinde
