#pragma once
// The window's notice that the profile's database changed on disk under the
// running program: the store stops using it (see open_stores) and the status
// line asks for a restart.
#include <memory>
#include <string_view>

#include "core/database_watch.hpp"
#include "desktop_commands/dispatch/app_handle.hpp"

namespace marlinde::desktop_commands {

inline constexpr std::string_view kDatabaseChangedOnDiskMessage =
    "the profile's database changed on disk; restart Marlinde";

// Watches the file of the program's store; once it was replaced or moved
// away, emits a sync status in the error state with the message above (sync
// has stopped with the store), which the window shows in its status line.
// No watch for a database without a file.
Result<std::unique_ptr<DatabaseWatch>> watch_profile_database(const std::shared_ptr<AppHandle>& app);

}  // namespace marlinde::desktop_commands
