#pragma once
// The desktop program's log: each record that its target's level lets pass is
// formatted once and written to standard output and to the rotating log file.
// Any thread may log; writes are serialised. One logger is the process's
// (set_process_logger): library records, GLib messages and the crash hook go
// to it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/log.hpp"
#include "core/timestamps.hpp"
#include "desktop_services/logging/log_file.hpp"
#include "desktop_services/logging/log_level.hpp"

namespace marlinde::logging {

struct LoggerSettings {
    LevelFilter program_level = LevelFilter::Info;  // targets `marlinde_desktop` and below
    LevelFilter other_level = LevelFilter::Info;    // every other target
    int stdout_fd = 1;                              // -1: no standard-output copy
    int stderr_fd = 2;                              // where a failing log file is reported
    std::optional<LogFileSettings> file;            // none: no log file
    std::function<TimePoint()> clock = now_time_point;
};

class Logger {
public:
    // Opens the log file when one is configured.
    static Result<std::unique_ptr<Logger>> open(LoggerSettings settings);
    // The same, except that a log file that cannot be opened leaves a logger
    // of standard output alone, the failure said once on standard error.
    static std::unique_ptr<Logger> open_or_standard_output(LoggerSettings settings);

    bool enabled(LogLevel level, std::string_view target) const;
    void log(LogLevel level, std::string_view target, std::string_view message);

    // For the crash hook: writes `text` to both outputs without allocating,
    // blocking or rotating; false (nothing written) when another write holds
    // the log, which includes a crash inside the logger itself.
    bool try_write_unbuffered(std::string_view text);
    // Like try_write_unbuffered, with `write(fd)` doing the writing to each
    // output while the log is held.
    bool try_write_with(void (*write)(int fd, void* data), void* data);

    const LoggerSettings& settings() const { return settings_; }

private:
    explicit Logger(LoggerSettings settings) : settings_(std::move(settings)) {}

    LoggerSettings settings_;
    std::optional<RotatingLogFile> file_;
    std::mutex mutex_;
    bool reported_file_error_ = false;
};

// The process's logger, or null. The logger must stay alive while set; setting
// one also routes the library's log records (core/log.hpp) to it.
void set_process_logger(Logger* logger);
Logger* process_logger();

// The log directory of the desktop program: the user's data directory
// (XDG_DATA_HOME or ~/.local/share), the application identifier, then "logs".
std::filesystem::path desktop_log_directory(std::string_view app_identifier);

// The desktop program's configuration: program level from MARLINDE_LOG_LEVEL,
// other targets at info, standard output and "marlinde.log" in `directory`.
LoggerSettings desktop_logger_settings(const std::filesystem::path& directory);

// The desktop program's logger in desktop_log_directory(app_identifier)
// (Logger::open_or_standard_output), set as the process logger; it must stay
// alive for the rest of the process.
std::unique_ptr<Logger> open_desktop_logger(std::string_view app_identifier);

}  // namespace marlinde::logging
