#pragma once
// Which file a database path names. SQLite finds a database's -wal and -shm
// by name only, beside the name it resolved at the open (links followed, ".."
// after a link taken as the kernel takes it), and ties neither to the file:
// so what the path names now is compared with the file that was opened, by
// device and inode, and never by the path's text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace marlinde::database_file {

// Empty, ":memory:" or a "file:" URI: no plain database file of its own.
bool is_special_database_path(const std::filesystem::path& database_path);

enum class Look {
    InPlace,  // the path names the opened file
    Moved,    // it names another file, or none (removed, renamed, a folder on the way gone)
    Unsure,   // the path could not be looked at (permissions, I/O): look again later
};

struct FileIdentity {
    // The path as it was given, made absolute at the open and never
    // normalised: the kernel resolves its links and ".." now as it did then.
    std::filesystem::path path;
    // SQLite's own name for the file; its -wal and -shm lie beside this one.
    std::filesystem::path resolved;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // One stat of `path`, links followed; a failure other than "no such file"
    // or "not a directory" is looked at once more and is never a move.
    Look look() const;
    // The same file (device and inode), wherever it lies now.
    bool same_file(std::uint64_t other_device, std::uint64_t other_inode) const {
        return device == other_device && inode == other_inode;
    }
};

// The file a connection has just opened at `given` and SQLite named
// `resolved`; absent for a database without a file (in memory, temporary).
std::optional<FileIdentity> identify_opened_file(const std::string& given, const std::string& resolved);

// Where `path` lies as a name: its folder with links and ".." resolved as the
// kernel resolves them, and its last component as written. Two spellings of
// one profile's path give one place; a link at the last component is not
// followed, so pointing it elsewhere keeps the place.
std::string place_of(const std::filesystem::path& path);

}  // namespace marlinde::database_file
