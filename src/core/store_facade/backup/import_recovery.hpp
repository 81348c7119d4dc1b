#pragma once
// What a store open does about a backup import that ended between its
// replacement and the end of its attachment swap (the process was killed, the
// machine lost power, or the swap failed and could not be undone): it finishes
// the swap when the database holds the archive's rows, undoes it otherwise,
// and removes the intent, so that rows and attachment files agree again.
#include "core/store.hpp"

namespace marlinde {

// Nothing to do (no intent file beside the database) costs one lstat. A
// failure is logged (warn, marlinde_desktop::assets) and leaves the intent
// for the next open; the result is then false, and the caller leaves the
// attachment folder alone: its clean-ups would judge files the swap has not
// put in place yet.
bool finish_interrupted_backup_import(LocalStore& store);

}  // namespace marlinde
