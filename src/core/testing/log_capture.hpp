#pragma once
// Test support: collects library log records while in scope, also those
// written on other threads (a pass on the blocking pool).
#include <mutex>
#include <string>
#include <vector>

#include "core/log.hpp"

namespace marlinde::testing {

struct LogRecord {
    LogLevel level;
    std::string target;
    std::string message;
};

class LogCapture {
public:
    LogCapture() {
        previous_ = set_log_sink([this](LogLevel level, std::string_view target, std::string_view message) {
            std::lock_guard lock(mutex_);
            records_.push_back({level, std::string(target), std::string(message)});
        });
    }
    ~LogCapture() { set_log_sink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> at(LogLevel level) const {
        std::lock_guard lock(mutex_);
        std::vector<LogRecord> out;
        for (const auto& r : records_)
            if (r.level == level) out.push_back(r);
        return out;
    }
    std::vector<LogRecord> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    LogSink previous_;
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

}  // namespace marlinde::testing
