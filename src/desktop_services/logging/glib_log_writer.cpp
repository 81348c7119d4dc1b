/*
 * Bridges GLib's structured logging to the process logger. A callback registered once scans each
 * record's fields for domain and text, maps the flags to a level and logs the result. The logger
 * is looked up for every message, so it may be set after the callback is installed.
 */
#include "desktop_services/logging/glib_log_writer.hpp"

#include <glib.h>

#include <mutex>
#include <string_view>

#include "desktop_services/logging/logger.hpp"

namespace marlinde::logging {
namespace {

LogLevel level_of(GLogLevelFlags flags) {
    // The flags can carry further bits, such as the fatal flag, so they are masked, with the most
    // severe level tested first.
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return LogLevel::Error;
    if (flags & G_LOG_LEVEL_WARNING) return LogLevel::Warn;
    if (flags & G_LOG_LEVEL_DEBUG) return LogLevel::Debug;
    return LogLevel::Info;  // message and info
}

std::string_view field_text(const GLogField& field) {
    if (!field.value) return {};
    const auto* text = static_cast<const char*>(field.value);
    // GLib gives a length of -1 for NUL-terminated text; any other length is explicit and needs no
    // terminator.
    return field.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer data) {
    Logger* logger = process_logger();
    if (!logger) return g_log_writer_default(flags, fields, count, data);
    std::string_view domain = "glib";
    std::string_view message;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        if (key == "GLIB_DOMAIN" && fields[i].value)
            domain = field_text(fields[i]);
        else if (key == "MESSAGE")
            message = field_text(fields[i]);
    }
    logger->log(level_of(flags), domain, message);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void install_glib_log_writer() {
    static std::once_flag once;
    std::call_once(once, [] { g_log_set_writer_func(write_record, nullptr, nullptr); });
}

}  // namespace marlinde::logging
