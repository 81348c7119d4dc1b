#pragma once
// The log file "marlinde.log" in a log directory, rotated by size: when the
// lines about to be written would take a non-empty file past the limit, and
// at opening when the file is already at or past it, the file is renamed to
// "marlinde_<UTC time>.log" and a new one begun; at most `kept_files` rotated
// files remain, the oldest by the time in their names being removed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "core/timestamps.hpp"

namespace marlinde::logging {

struct LogFileSettings {
    std::filesystem::path directory;
    std::uint64_t max_bytes = 1'048'576;
    std::size_t kept_files = 5;
    // Names rotated files; the desktop program reads the system clock.
    std::function<TimePoint()> clock = now_time_point;
};

class RotatingLogFile {
public:
    // Creates the directory (0700) and opens or creates the file (0600); an
    // existing file is restricted to 0600.
    static Result<RotatingLogFile> open(LogFileSettings settings);

    RotatingLogFile(RotatingLogFile&& other) noexcept;
    RotatingLogFile& operator=(RotatingLogFile&&) = delete;
    RotatingLogFile(const RotatingLogFile&) = delete;
    ~RotatingLogFile();

    // Appends whole lines, rotating first when they would not fit. A failed
    // rotation keeps writing to the current file.
    Result<void> write(std::string_view lines);

    // The open file, for writes that must not allocate or rotate (the crash
    // hook); -1 when the file could not be reopened after a rotation.
    int fd() const { return fd_; }
    // Accounts for bytes written through fd().
    void add_written(std::size_t bytes) { size_ += bytes; }

    std::filesystem::path path() const;

private:
    explicit RotatingLogFile(LogFileSettings settings) : settings_(std::move(settings)) {}
    Result<void> open_current();
    Result<void> rotate();
    void remove_old_rotations() const;

    LogFileSettings settings_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace marlinde::logging
