#pragma once
// The one rule for names inside a backup archive, applied to every zip entry
// and to every attachment record's relative path, and the form in which such
// names appear in messages.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::backup {

// Refuses "", names holding "\" or NUL, names beginning with "/" or a drive
// designator, and any part that is ".", ".." or empty (only a directory
// entry's closing "/" is allowed), with "backup archive contains unsafe
// entry path: {}". A name that passes names one file by its text alone, so
// names can be compared as written.
Result<void> check_backup_entry_path(std::string_view name);
// An ASCII letter followed by ":" ("C:x"), which names a drive on Windows.
bool starts_with_drive_designator(std::string_view name);
// `name` for a message: bytes that are not UTF-8 and control characters as
// "\xNN" escapes (C1 controls as "\u00NN"), "\" doubled; all else as written.
std::string shown_entry_name(std::string_view name);

}  // namespace marlinde::backup
