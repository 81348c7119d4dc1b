#pragma once
// Opening a profile's store: the connection's settings, the schema brought up
// to date, then the asset clean-ups.
#include <chrono>
#include <filesystem>
#include <optional>

#include "core/error.hpp"
#include "core/sqlite/db.hpp"
#include "core/store.hpp"

namespace marlinde {

// How long a store's statement waits for another connection's lock.
inline constexpr std::chrono::milliseconds kStoreBusyTimeout{5000};

// Opens this process's database (MARLINDE_DB or the profile's file).
Result<LocalStore> open_local_store();
// Creates the parent directory, opens `path` ("open sqlite database") and
// initializes it; the command-line program and tests use it directly.
Result<LocalStore> open_local_store_at(const std::filesystem::path& path);
// The same without creating the parent directory: opens (creating) the file
// ("open sqlite database") and initializes it.
Result<LocalStore> open_local_store_file(const std::filesystem::path& path);
// Configures a freshly opened connection, brings the schema up to date, and
// runs the asset clean-ups.
Result<LocalStore> initialize_local_store(sql::Db db, std::optional<std::filesystem::path> database_path,
                                          bool created_database_file = false);

}  // namespace marlinde
