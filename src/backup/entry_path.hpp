#pragma once
// The one rule for names inside a backup archive, applied to every zip entry
// and to every attachment record's relative path.
#include <string_view>

#include "core/error.hpp"

namespace marlinde::backup {

// Refuses "", names holding "\" or NUL, names beginning with "/", a drive
// designator, "./" or being ".", and any ".." part, with
// "backup archive contains unsafe entry path: {}". Empty and inner "." parts
// are tolerated and kept as written.
Result<void> check_backup_entry_path(std::string_view name);
// An ASCII letter followed by ":" ("C:x"), which names a drive on Windows.
bool starts_with_drive_designator(std::string_view name);

}  // namespace marlinde::backup
