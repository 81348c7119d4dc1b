#pragma once
// RFC 3339 dates and times as other programs write them: "T", "t" or a blank
// between date and time, any number of fraction digits, "Z", "z" or a
// numeric offset. Our own timestamps are one form of them (timestamps.hpp).
#include <cstdint>
#include <string_view>

#include "core/error.hpp"

namespace marlinde {

struct Rfc3339Time {
    int year = 1970;
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::uint32_t nanosecond = 0;  // fraction digits past the ninth are dropped
    int offset_seconds = 0;        // east of UTC
    bool operator==(const Rfc3339Time&) const = default;
};

// Fails with "not an RFC 3339 date and time: " and the text.
Result<Rfc3339Time> parse_rfc3339(std::string_view text);

// The moment, in milliseconds since 1970-01-01T00:00:00Z (fraction past the
// millisecond dropped).
std::int64_t unix_millis(const Rfc3339Time& time);

}  // namespace marlinde
