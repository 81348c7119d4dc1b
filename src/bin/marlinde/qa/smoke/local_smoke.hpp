#pragma once
// The QA smoke run: a fixed scenario of two spaces and two items through the
// application steps, checked against the views and the journal.
#include <filesystem>

#include "core/error.hpp"

namespace marlinde::cli {

// Guards, scenario and checks; prints the summary line on success.
Result<void> run_local_smoke(const std::filesystem::path& db);

}  // namespace marlinde::cli
