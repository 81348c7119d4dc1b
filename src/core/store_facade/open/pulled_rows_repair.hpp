#pragma once
// Rows that an earlier version's Cloud Sync took from other devices as they
// came, brought once into the form every part of the program relies on:
// General active, named "General" and a system space (capture and backups
// need it), every item in a space that exists (the views join on spaces)
// with a known body format, a deleted item or archived space type with its
// time. Every device repairs alike, so nothing is journalled but the renames
// a name clash makes. Runs inside the caller's migration transaction.
#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

Result<void> repair_pulled_rows(DbLock& db);

}  // namespace marlinde
