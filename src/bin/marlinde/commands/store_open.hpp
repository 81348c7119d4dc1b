#pragma once
// The store a command works on: the --db file, else MARLINDE_DB, else the
// runtime profile's database.
#include <filesystem>
#include <optional>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde::cli {

// Creates the database's directory when missing (its failure is the operating
// system's message alone), opens the file ("open sqlite database") and brings
// it up to date. An empty MARLINDE_DB is refused rather than opening SQLite's
// throw-away temporary database.
Result<LocalStore> open_cli_store(const std::optional<std::filesystem::path>& db);

}  // namespace marlinde::cli
