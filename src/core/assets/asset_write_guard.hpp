#pragma once
// Keeps the orphan clean-up of any store handle, in this process or another,
// away from attachment files whose rows are not committed yet. Capture and
// attach hold the guard from their first file write until the commit (or the
// removal of their files); the clean-up holds it for its whole walk.
//
// Lock order: take the guard BEFORE the store's connection lock. The
// clean-up takes the guard and then the connection lock, so a holder of the
// connection lock that waited for the guard could deadlock.
#include <filesystem>
#include <mutex>

#include "core/error.hpp"

namespace marlinde {

class LocalStore;

class AssetWriteGuard {
public:
    AssetWriteGuard(AssetWriteGuard&& other) noexcept;
    AssetWriteGuard& operator=(AssetWriteGuard&&) = delete;
    ~AssetWriteGuard();

private:
    friend Result<AssetWriteGuard> acquire_asset_write_guard(const std::filesystem::path& database_path);
    AssetWriteGuard(std::unique_lock<std::mutex> process_lock, int lock_fd)
            : process_lock_(std::move(process_lock)), lock_fd_(lock_fd) {}
    std::unique_lock<std::mutex> process_lock_;
    int lock_fd_ = -1;
};

// A process-wide mutex plus an exclusive flock on "{database file}.asset-lock"
// beside the database; blocks until both are held. Paths that name no shared
// file (empty, ":memory:", "file:" URIs) take the mutex alone.
Result<AssetWriteGuard> acquire_asset_write_guard(const std::filesystem::path& database_path);
// Fails with "asset storage requires a file-backed profile" without a database file.
Result<AssetWriteGuard> acquire_asset_write_guard(const LocalStore& store);

std::filesystem::path asset_lock_file_path(const std::filesystem::path& database_path);

}  // namespace marlinde
