#pragma once
// Notices, within a second and without a write, that the database file of a
// store of this process was replaced or moved away: an event of the folder
// that holds the path (and of the one holding the file a link names) wakes
// it, and it looks once a second as well, for what no event shows (a folder
// further up renamed). A moved file is handled by `open_files`. When the
// process's writes have gone idle for a moment, it checkpoints and truncates
// the logs, so that a kill right after a rename leaves nothing to replay.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/error.hpp"

namespace marlinde {

class DatabaseWatch {
public:
    // How long the writes stay quiet before the logs are truncated.
    static constexpr std::chrono::milliseconds kIdleBeforeCheckpoint{300};

    // `on_moved` runs once, on the watch's own thread, when the first move
    // was noticed (the logs set aside, the stores not in use retired). No
    // watch (null) for a database without a plain file.
    static Result<std::unique_ptr<DatabaseWatch>> start(const std::filesystem::path& database,
                                                        std::function<void()> on_moved);
    ~DatabaseWatch();  // stops the watch's thread and waits for it
    DatabaseWatch(const DatabaseWatch&) = delete;
    DatabaseWatch& operator=(const DatabaseWatch&) = delete;

    struct Impl;

private:
    explicit DatabaseWatch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace marlinde
