#pragma once
// The QA stress run: a generated workload of spaces and items through the
// application steps, then coverage checks over every view and both search
// paths.
#include <cstdint>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/records/space.hpp"
#include "core/store.hpp"

namespace marlinde::cli {

struct QaViewCounts {
    std::uint64_t inbox = 0;
    std::uint64_t questions = 0;
    std::uint64_t trash = 0;
    std::uint64_t starred = 0;
    std::uint64_t space_filtered_inbox = 0;
    std::uint64_t fts_search = 0;
    std::uint64_t like_search = 0;
    std::uint64_t spaces_with_archived = 0;
};

// Guards, limits (20..50000 items, 1..1000 spaces), workload and checks;
// prints the summary line on success.
Result<void> run_local_stress(const std::filesystem::path& db, std::uint64_t items, std::uint64_t spaces);

// Counts of the four views, the first non-empty space-filtered inbox, the two
// searches and all spaces.
Result<QaViewCounts> qa_stress_coverage(LocalStore& store, const std::vector<Space>& spaces);
nlohmann::json qa_view_summary(const QaViewCounts& counts);

}  // namespace marlinde::cli
