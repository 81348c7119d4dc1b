#pragma once
// The window's notice that the profile's database was moved or replaced
// under the running program: the store stops using it (see
// core/database_file) and the status line asks for a restart.
#include <memory>

#include "core/database_file/database_watch.hpp"
#include "desktop_commands/dispatch/app_handle.hpp"

namespace marlinde::desktop_commands {

// Watches the file of the program's store; once it was replaced or moved
// away, emits a sync status in the error state with the moved message (sync
// has stopped with the store), which the window shows in its status line.
// No watch for a database without a file.
Result<std::unique_ptr<DatabaseWatch>> watch_profile_database(const std::shared_ptr<AppHandle>& app);

}  // namespace marlinde::desktop_commands
