#pragma once
// The web UI's own log lines, written under `marlinde_desktop::renderer`.
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/log_targets.hpp"
#include "desktop_services/logging/logger.hpp"

namespace marlinde::logging {

// Level "debug", "info", "warn" or "warning", or "error", exactly; any other
// fails with "unsupported renderer log level: <level>" and writes nothing.
// The line is "<message> context=<context>" when the context holds more than
// white space, else "<message>"; dropped when its level is not enabled.
Result<void> record_renderer_log_entry(Logger& logger, std::string_view level, std::string_view message,
                                       std::optional<std::string_view> context);
// The same through the process logger (the level is still checked without one).
Result<void> record_renderer_log_entry(std::string_view level, std::string_view message,
                                       std::optional<std::string_view> context);

}  // namespace marlinde::logging
