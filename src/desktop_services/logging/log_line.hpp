#pragma once
// The desktop log's record format, the same on standard output and in the
// file: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in UTC and a line end.
// Control characters of the target and message (below U+0020) are written as
// escapes (\n, \r, \t, \xNN), so no text handed to the log can start a record
// of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/log.hpp"
#include "core/timestamps.hpp"

namespace marlinde::logging {

struct UtcTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// Calendar fields of a Unix time; plain arithmetic, safe in a signal handler.
UtcTime utc_time(std::int64_t unix_seconds);

// Text of fixed capacity whose appends never allocate, for records built
// inside a signal handler; what does not fit is cut off.
class LineBuffer {
public:
    static constexpr std::size_t kCapacity = 4096;

    void append(std::string_view text);
    void append_escaped(std::string_view text);
    void append_number(std::uint64_t value, unsigned min_digits = 1);
    void append_hex(std::uint64_t value);
    std::string_view view() const { return {data_, size_}; }

private:
    char data_[kCapacity];
    std::size_t size_ = 0;
};

// Appends `text` with its control characters escaped.
void append_escaped(std::string& out, std::string_view text);

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] " into either output.
void append_record_head(std::string& out, std::int64_t unix_seconds, std::string_view target, LogLevel level);
void append_record_head(LineBuffer& out, std::int64_t unix_seconds, std::string_view target, LogLevel level);

// One whole record with its line end.
std::string format_log_line(TimePoint time, std::string_view target, LogLevel level, std::string_view message);

}  // namespace marlinde::logging
