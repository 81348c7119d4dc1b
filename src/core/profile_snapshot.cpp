#include "core/profile_snapshot.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/private_files.hpp"
#include "core/sqlite/db.hpp"

namespace marlinde {
namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kSidecarSuffixes[] = {"-wal", "-shm", "-journal"};

bool has_metadata(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Error errno_error() { return Error(std::strerror(errno)); }

Result<sql::Db> open_with_timeout(const std::filesystem::path& path, sql::OpenMode mode) {
    auto db = TRY(sql::Db::open(path.string(), mode));
    TRY(db.set_busy_timeout(kBusyTimeoutMs));
    return db;
}

// A private temporary file beside `destination`, for the copy to land in.
Result<std::filesystem::path> make_temporary_beside(const std::filesystem::path& destination) {
    std::string pattern = destination.string() + ".snapshot-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return errno_error();
    ::close(fd);
    return std::filesystem::path(pattern);
}

void remove_database_files(const std::filesystem::path& path) {
    ::unlink(path.c_str());
    for (const char* suffix : kSidecarSuffixes) ::unlink((path.string() + suffix).c_str());
}

// A stale -wal beside the destination would be replayed into the new copy,
// so the sidecars go before the copy is renamed over the old file.
Result<void> move_into_place(const std::filesystem::path& temporary, const std::filesystem::path& destination) {
    for (const char* suffix : kSidecarSuffixes) {
        std::string sidecar = destination.string() + suffix;
        if (::unlink(sidecar.c_str()) != 0 && errno != ENOENT) return errno_error();
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) return errno_error();
    return ok();
}

bool is_plain_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// An exclusive lock on the database at `path`, refused at once while any
// other connection has it open (in WAL mode every open connection holds a
// shared lock). Switching it out of WAL leaves no -wal for the closing
// connection to delete beside the copy that replaces the file.
Result<sql::Db> hold_exclusively(const std::filesystem::path& path) {
    auto db = TRY(sql::Db::open(path.string(), sql::OpenMode::ReadWrite));
    TRY(db.exec("pragma locking_mode = exclusive"));
    {
        auto stmt = TRY(db.prepare("pragma journal_mode = delete"));
        TRY(stmt.step());
    }
    TRY(db.exec("begin exclusive; commit"));
    return db;
}

}  // namespace

Result<ProfileSnapshotResult> snapshot_profile(const ProfileSnapshotRequest& request, Platform layout) {
    if (request.from_profile.name == request.to_profile.name)
        return Error("source and destination profiles must be different");
    auto source_path = profile_database_path(request.data_dir, request.from_profile, layout);
    auto destination_path = profile_database_path(request.data_dir, request.to_profile, layout);

    if (!has_metadata(source_path)) return Error("source profile database does not exist: " + source_path.string());
    if (has_metadata(destination_path)) {
        // Through a linked profile folder the destination can be the source itself.
        if (same_file(source_path, destination_path))
            return Error("destination profile database is the source database: " + destination_path.string());
        if (!request.force) return Error("destination profile database already exists: " + destination_path.string());
    }

    auto parent = destination_path.parent_path();
    TRY(context(create_private_directories(parent), [&] { return "create " + parent.string(); }));

    auto source = TRY(context(open_with_timeout(source_path, sql::OpenMode::ReadOnly),
                              [&] { return "open " + source_path.string(); }));

    const std::string snapshot_context = "snapshot " + request.from_profile.name + " to " + request.to_profile.name;
    auto temporary = TRY(context(make_temporary_beside(destination_path), snapshot_context));
    auto copied = [&]() -> Result<void> {
        auto destination = TRY(open_with_timeout(temporary, sql::OpenMode::ReadWriteCreate));
        return sql::copy_database(source, destination);  // closes the copy's connection on return
    }();
    if (!copied) {
        remove_database_files(temporary);
        return Error(snapshot_context, std::move(copied.error()));
    }
    // A destination that another connection has open would go on taking its
    // writes into the replaced file, losing them: refused, and held until the
    // copy is in place.
    std::optional<sql::Db> held;
    if (is_plain_file(destination_path)) {
        auto lock = hold_exclusively(destination_path);
        if (!lock) {
            remove_database_files(temporary);
            return Error("destination profile database is in use: " + destination_path.string(),
                         std::move(lock.error()));
        }
        held.emplace(std::move(*lock));
    }
    if (auto placed = move_into_place(temporary, destination_path); !placed) {
        remove_database_files(temporary);
        return Error("replace " + destination_path.string(), std::move(placed.error()));
    }
    return ProfileSnapshotResult{std::move(source_path), std::move(destination_path)};
}

}  // namespace marlinde
