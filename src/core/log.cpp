/*
 * Guards one process-wide sink with one mutex, for both replacing and calling it.
 */
#include "core/log.hpp"

#include <mutex>
#include <utility>

namespace marlinde {
namespace {

std::mutex& sink_mutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& sink() {
    static LogSink current;
    return current;
}

}  // namespace

LogSink set_log_sink(LogSink next) {
    std::lock_guard lock(sink_mutex());
    return std::exchange(sink(), std::move(next));
}

void log_message(LogLevel level, std::string_view target, std::string_view message) {
    // The sink runs under this lock, so records reach it one at a time, and it must not log or
    // replace the sink itself.
    std::lock_guard lock(sink_mutex());
    if (sink()) sink()(level, target, message);
}

}  // namespace marlinde
