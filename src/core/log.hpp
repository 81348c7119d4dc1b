#pragma once
// Library logging: records go to a process-wide sink that the program installs
// (the desktop program forwards them to its log; tests capture them). Without
// a sink, nothing is written.
#include <functional>
#include <string_view>

namespace marlinde {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

// Replaces the sink; returns the previous one.
LogSink set_log_sink(LogSink sink);
void log_message(LogLevel level, std::string_view target, std::string_view message);

}  // namespace marlinde
