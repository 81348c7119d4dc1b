/*
 * Turns a log entry from the web UI into a record of the desktop log. The level name is checked
 * first, then the filter is asked, and only then is the line put together and passed to
 * Logger::log.
 */
#include "desktop_services/logging/renderer_log.hpp"

#include <string>

#include "core/unicode.hpp"

namespace marlinde::logging {

namespace {

Result<LogLevel> renderer_level(std::string_view level) {
    if (level == "debug") return LogLevel::Debug;
    if (level == "info") return LogLevel::Info;
    if (level == "warn" || level == "warning") return LogLevel::Warn;
    if (level == "error") return LogLevel::Error;
    return Error("unsupported renderer log level: " + std::string(level));
}

}  // namespace

Result<void> record_renderer_log_entry(std::string_view level, std::string_view message,
                                       std::optional<std::string_view> context) {
    if (Logger* logger = process_logger()) return record_renderer_log_entry(*logger, level, message, context);
    // Checks the level even with nowhere to write, so a wrong name fails the same way with or
    // without a logger.
    TRY(renderer_level(level));
    return ok();
}

Result<void> record_renderer_log_entry(Logger& logger, std::string_view level, std::string_view message,
                                       std::optional<std::string_view> context) {
    const LogLevel mapped = TRY(renderer_level(level));
    // Asked before the line is built, to spare the allocation for entries that would be dropped.
    if (!logger.enabled(mapped, kRendererLogTarget)) return ok();
    if (context && !trim_white_space(*context).empty()) {
        std::string line;
        // 9 is the length of " context=": "loaded" with context "v" needs 6 + 9 + 1 = 16 bytes.
        line.reserve(message.size() + 9 + context->size());
        // The context is added as given; trimming served only to test for blankness.
        line.append(message).append(" context=").append(*context);
        logger.log(mapped, kRendererLogTarget, line);
    } else {
        logger.log(mapped, kRendererLogTarget, message);
    }
    return ok();
}

}  // namespace marlinde::logging
