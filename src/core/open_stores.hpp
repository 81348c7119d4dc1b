#pragma once
// The stores this process holds on database files. A database replaced or
// moved away under the process is noticed once for all of them: each stops
// using its connection (`sql::Db::retire`), and no store opens at that path
// again in this process, where it would create an empty profile or use a
// file that is not the one the others wrote.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/guarded.hpp"
#include "core/sqlite/db.hpp"

namespace marlinde::open_stores {

void add(Guarded<sql::Db>* db, const sql::OpenedFile& file);
void remove(Guarded<sql::Db>* db);

// Counts the moves noticed; a store that sees it change checks its own file
// at its next lock.
std::uint64_t moved_generation();
void note_moved(const std::string& path);

// Whether `path` names the database of a store of this process that was
// replaced or moved away (noticed now or before).
bool moved_at(const std::filesystem::path& path);

// Checks every store's file and retires those that moved and are not in
// use (one in use retires itself at its next lock, or at a later call).
// Answers whether any had moved and every one that had is retired now.
bool retire_moved_stores();

}  // namespace marlinde::open_stores
