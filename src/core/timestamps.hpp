#pragma once
// System timestamps: RFC 3339 in UTC with a "+00:00" offset and 0, 3, 6 or 9
// fraction digits, as few as the value needs.
#include <chrono>
#include <string>

namespace marlinde {

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

std::string format_timestamp(TimePoint time);
std::string now_timestamp();
// The clock reading behind now_timestamp(), for times computed from now.
TimePoint now_time_point();

// "20261214T162717.123Z": compact UTC time with milliseconds, for file names.
std::string format_compact_utc_millis(TimePoint time);

}  // namespace marlinde
