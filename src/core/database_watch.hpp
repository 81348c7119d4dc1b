#pragma once
// Notices, within a second and without a write, that the database file of a
// store of this process was replaced or moved away: an event of the folder
// that holds the path (and of the one holding the file a link names) wakes
// it, and it looks once a second as well, for what no event shows (a folder
// further up renamed). The moved stores are retired (`open_stores`).
#include <filesystem>
#include <functional>
#include <memory>

#include "core/error.hpp"

namespace marlinde {

class DatabaseWatch {
public:
    // `on_moved` runs once, on the watch's own thread, after the first move
    // was noticed and the stores not in use were retired.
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
