#pragma once
// Which records the desktop log keeps: a level per target, the program's own
// targets set from MARLINDE_LOG_LEVEL, every other target at info.
#include <optional>
#include <string_view>

#include "core/log.hpp"

namespace marlinde::logging {

// Least to most verbose; a record passes when its level is at or below the filter.
enum class LevelFilter { Off, Error, Warn, Info, Debug, Trace };

// The value of MARLINDE_LOG_LEVEL, trimmed and ASCII lower-cased: off, error,
// warn or warning, debug, trace; anything else (and no value) is info.
LevelFilter parse_log_level(std::optional<std::string_view> value);
// Reads MARLINDE_LOG_LEVEL (a value that is not UTF-8 counts as unset).
LevelFilter log_level_from_environment();

// `marlinde_desktop` itself or any target below `marlinde_desktop::`.
bool is_program_target(std::string_view target);

bool passes(LogLevel level, LevelFilter filter);
// ERROR, WARN, INFO, DEBUG, TRACE.
std::string_view level_name(LogLevel level);

}  // namespace marlinde::logging
