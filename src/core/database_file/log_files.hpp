#pragma once
// The -wal and -shm SQLite keeps beside a database file. SQLite opens them by
// name, and replays a -wal into whatever database file lies beside it: once a
// file was replaced or moved under this process, the two names may be found
// by the next opener of the new file. So the noticing process moves the ones
// it uses out of the way at once (its connections go on using them through
// their descriptors) and removes them once its last connection has retired.
#include <filesystem>
#include <vector>

#include "core/database_file/file_identity.hpp"

namespace marlinde::database_file {

// Moves `<resolved>-wal` and `<resolved>-shm` of `file` aside, each only when
// it is a file this process holds open (a log that came with the new file
// stays); answers where they went.
std::vector<std::filesystem::path> set_logs_aside(const FileIdentity& file);

// Removes logs set aside; failures are ignored.
void remove_set_aside_logs(const std::vector<std::filesystem::path>& logs);

// Removes the logs that ended processes set aside beside `database` (the
// name SQLite resolved) and could not remove, having been killed first.
void remove_logs_of_ended_processes(const std::filesystem::path& database);

}  // namespace marlinde::database_file
