/*
 * Holds the decisions behind log filtering: text to filter, target to program or not, and level
 * against filter. No state is kept, and the environment is read anew on each request for its
 * level.
 */
#include "desktop_services/logging/log_level.hpp"

#include <string>

#include "core/profile.hpp"
#include "core/unicode.hpp"

namespace marlinde::logging {

LevelFilter parse_log_level(std::optional<std::string_view> value) {
    if (!value) return LevelFilter::Info;
    const std::string word = to_lower_ascii(trim_white_space(*value));
    if (word == "off") return LevelFilter::Off;
    if (word == "error") return LevelFilter::Error;
    if (word == "warn" || word == "warning") return LevelFilter::Warn;
    if (word == "debug") return LevelFilter::Debug;
    if (word == "trace") return LevelFilter::Trace;
    // "info" itself has no test above; it lands here together with empty and unknown words.
    return LevelFilter::Info;
}

LevelFilter log_level_from_environment() {
    const auto value = read_env_utf8("MARLINDE_LOG_LEVEL");
    // The view points into `value`, which must therefore live until the parse returns.
    return parse_log_level(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

bool is_program_target(std::string_view target) {
    constexpr std::string_view program = "marlinde_desktop";
    if (!target.starts_with(program)) return false;
    // The remainder tells "marlinde_desktop::renderer" from "marlinde_desktopx", which merely
    // shares the prefix.
    const std::string_view rest = target.substr(program.size());
    return rest.empty() || rest.starts_with("::");
}

bool passes(LogLevel level, LevelFilter filter) {
    // LogLevel counts from Error = 0; the filter from Off = 0.
    return static_cast<int>(level) + 1 <= static_cast<int>(filter);
}

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Trace: return "TRACE";
    }
    return "INFO";
}

}  // namespace marlinde::logging
