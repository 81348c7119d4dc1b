#pragma once
// Copies one profile's database into another profile's database location
// with SQLite's online backup, outside any store handle: no store lock, no
// migration, no asset files.
#include <filesystem>

#include "core/error.hpp"
#include "core/profile.hpp"

namespace marlinde {

struct ProfileSnapshotRequest {
    std::filesystem::path data_dir;
    RuntimeProfile from_profile;
    RuntimeProfile to_profile;
    bool force = false;
};

struct ProfileSnapshotResult {
    std::filesystem::path source_path;
    std::filesystem::path destination_path;
};

// The source is opened read-only and never created or written. The copy goes
// into a temporary file beside the destination and is renamed into place, so
// a failed copy leaves the destination as it was; `force` replaces an
// existing destination together with its -wal, -shm and -journal files.
Result<ProfileSnapshotResult> snapshot_profile(const ProfileSnapshotRequest& request, Platform layout);

}  // namespace marlinde
