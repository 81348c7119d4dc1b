/*
 * Filters, formats and writes log records, and keeps the pointer to the process's logger. A record
 * passes the level check for its target, is formatted, and is then written under the mutex to
 * standard output and after that to the file. The try_write functions skip filter and formatting
 * and give up when the mutex is taken. set_process_logger connects the library's log sink to one
 * logger, which the caller owns.
 */
#include "desktop_services/logging/logger.hpp"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

#include "desktop_services/logging/fd_write.hpp"
#include "desktop_services/logging/log_line.hpp"

namespace marlinde::logging {
namespace {

std::atomic<Logger*> g_process_logger{nullptr};

}  // namespace

Result<std::unique_ptr<Logger>> Logger::open(LoggerSettings settings) {
    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<Logger> logger(new Logger(std::move(settings)));
    if (logger->settings_.file) {
        // On failure TRY returns the error with "open desktop log" put in front, and the
        // unique_ptr frees the unfinished logger.
        logger->file_.emplace(TRY(context(RotatingLogFile::open(*logger->settings_.file), "open desktop log")));
    }
    return logger;
}

std::unique_ptr<Logger> Logger::open_or_standard_output(LoggerSettings settings) {
    // Copied before `settings` is moved into open(), because the fallback still needs the levels,
    // descriptors and clock.
    LoggerSettings without_file = settings;
    without_file.file.reset();
    auto logger = open(std::move(settings));
    if (logger) return std::move(*logger);
    (void)write_fully(without_file.stderr_fd, "Marlinde log file unavailable: " + logger.error().joined() + "\n");
    return std::unique_ptr<Logger>(new Logger(std::move(without_file)));
}

bool Logger::enabled(LogLevel level, std::string_view target) const {
    return passes(level, is_program_target(target) ? settings_.program_level : settings_.other_level);
}

void Logger::log(LogLevel level, std::string_view target, std::string_view message) {
    if (!enabled(level, target)) return;
    // Formatting comes before the lock, which then covers just the writes and the error flag.
    const std::string line = format_log_line(settings_.clock(), target, level, message);
    std::lock_guard lock(mutex_);
    if (settings_.stdout_fd >= 0) (void)write_fully(settings_.stdout_fd, line);
    if (!file_) return;
    // The flag is read and set under the mutex, so threads that fail together still produce one
    // report.
    if (auto written = file_->write(line); !written && !reported_file_error_) {
        // Said once on standard error; the log itself may be what fails.
        reported_file_error_ = true;
        (void)write_fully(settings_.stderr_fd, "Marlinde log file error: " + written.error().joined() + "\n");
    }
}

// The callback must return normally, because the mutex is unlocked by hand after it.
bool Logger::try_write_with(void (*write)(int fd, void* data), void* data) {
    if (!mutex_.try_lock()) return false;
    if (settings_.stdout_fd >= 0) write(settings_.stdout_fd, data);
    if (file_ && file_->fd() >= 0) write(file_->fd(), data);
    mutex_.unlock();
    return true;
}

bool Logger::try_write_unbuffered(std::string_view text) {
    // The callback is a plain function pointer and cannot capture, so everything it needs travels
    // through `data`.
    struct Text {
        std::string_view text;
        RotatingLogFile* file;
        int stdout_fd;
    } payload{text, file_ ? &*file_ : nullptr, settings_.stdout_fd};
    return try_write_with(
        [](int fd, void* data) {
            auto* p = static_cast<Text*>(data);
            (void)write_fully(fd, p->text);
            // This write bypasses RotatingLogFile::write, so the file is told about the bytes
            // here; those sent to standard output are not counted.
            if (p->file && fd == p->file->fd()) p->file->add_written(p->text.size());
        },
        &payload);
}

void set_process_logger(Logger* logger) {
    // Pairs with the acquire load in process_logger: a thread that sees the pointer also sees the
    // finished logger behind it.
    g_process_logger.store(logger, std::memory_order_release);
    if (!logger) {
        set_log_sink(nullptr);
        return;
    }
    // The sink captures the pointer itself and does not consult g_process_logger, so both have to
    // be changed together.
    set_log_sink([logger](LogLevel level, std::string_view target, std::string_view message) {
        logger->log(level, target, message);
    });
}

Logger* process_logger() { return g_process_logger.load(std::memory_order_acquire); }

std::filesystem::path desktop_log_directory(std::string_view app_identifier) {
    return std::filesystem::path(g_get_user_data_dir()) / std::string(app_identifier) / "logs";
}

LoggerSettings desktop_logger_settings(const std::filesystem::path& directory) {
    LoggerSettings settings;
    settings.program_level = log_level_from_environment();
    settings.file = LogFileSettings{.directory = directory};
    return settings;
}

std::unique_ptr<Logger> open_desktop_logger(std::string_view app_identifier) {
    auto logger = Logger::open_or_standard_output(desktop_logger_settings(desktop_log_directory(app_identifier)));
    set_process_logger(logger.get());
    return logger;
}

}  // namespace marlinde::logging
