#pragma once
// The database files this process has open, and the one decision taken once
// one of them was replaced or moved away under it: the file is noticed once
// for every store on it, the -wal and -shm it used are moved out of the way
// at once (log_files), each store's connection retires (`sql::Db::retire`)
// as soon as it is not in use, and no store opens at that path again in this
// process, where it would create an empty profile or use a file that is not
// the one the others wrote. Every store answers with one message then.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "core/guarded.hpp"
#include "core/sqlite/db.hpp"

namespace marlinde::database_file {

inline constexpr std::string_view kDatabaseMovedMessage =
    "the profile's database was moved or removed; restart Marlinde";

using Connection = Guarded<sql::Db>;

// A store's connection joins at the store's open and leaves when the store
// closes; one whose file moved is retired then, never closed the plain way
// (whose checkpoint and unlinks go by the names that now are the new file's).
void join(Connection* connection);
void leave(Connection* connection);

// The one question a store asks before each use, its lock held: fails with
// the moved message once its connection was retired, and retires it when a
// move was noticed in this process since it last asked (`looked_at`) and
// its own file is the one that moved.
Result<void> require_usable(Connection::Lock& held, std::uint64_t& looked_at);

// Before a write, inside its transaction: whether the path still names the
// file, by one stat now; the connection is retired when it does not.
Result<void> require_in_place(Connection::Lock& held);

// At an open: whether a store of this process had the file at `path` and it
// moved (noticed now or before).
bool moved_at(const std::filesystem::path& path);

// Looks at every open file (the watch's look, and the last one at the
// program's end); a moved one is noticed and the stores on it not in use
// are retired. Answers whether this call noticed a move.
bool look_at_open_files();

// Checkpoints and truncates the log of every file still in place through a
// connection that is not in use, waiting for nothing: what a kill leaves
// beside the file then holds nothing to replay. Answers whether every log is
// empty now.
bool checkpoint_logs();

// The last look at the program's end: the two steps above, once more.
void settle_open_files();

}  // namespace marlinde::database_file
