/*
 * Turns a log entry described by text into a call on the native logger. The level name is checked
 * first, so an unknown one is an error even when logging is off, while an entry below the enabled
 * level counts as success.
 */
#include "desktop_shell/logging/renderer_log.hpp"

#include <string>

#include "core/unicode.hpp"

namespace marlinde::logging {

Result<void> record_renderer_log_entry(Logger& logger, std::string_view level, std::string_view message,
                                       std::optional<std::string_view> context) {
    LogLevel mapped;
    if (level == "debug") mapped = LogLevel::Debug;
    else if (level == "info") mapped = LogLevel::Info;
    else if (level == "warn" || level == "warning") mapped = LogLevel::Warn;
    else if (level == "error") mapped = LogLevel::Error;
    else return Error("unsupported renderer log level: " + std::string(level));

    if (!logger.enabled(mapped, kRendererTarget)) return ok();
    if (context && !trim_white_space(*context).empty()) {
        std::string line;
        // 9 is the length of " context=". A context of white space alone is dropped; any other is
        // appended untrimmed.
        line.reserve(message.size() + 9 + context->size());
        line.append(message).append(" context=").append(*context);
        logger.log(mapped, kRendererTarget, line);
    } else {
        logger.log(mapped, kRendererTarget, message);
    }
    return ok();
}

}  // namespace marlinde::logging
