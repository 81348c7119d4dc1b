// marlinde_contains as a loadable SQLite extension, so that the `sqlite3`
// program the CLI benchmark times as the floor runs the statements our
// search runs, the function included. Built from the store's own source.
#include <sqlite3.h>

#include "core/substring_match.hpp"

extern "C" int sqlite3_marlindecontains_init(sqlite3* db, char** error, const sqlite3_api_routines*) {
    auto registered = marlinde::register_substring_match(db);
    if (registered) return SQLITE_OK;
    if (error) *error = sqlite3_mprintf("%s", registered.error().message().c_str());
    return SQLITE_ERROR;
}
