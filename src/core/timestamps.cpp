/*
 * Turns nanosecond time points into UTC text in two layouts, one with a variable fraction and one
 * compact with fixed milliseconds. Both formatters take their calendar date and time of day from
 * split(), and now_timestamp() feeds the current clock reading to the first.
 */
#include "core/timestamps.hpp"

#include <fmt/format.h>

namespace marlinde {
namespace {

struct Parts {
    std::chrono::year_month_day date;
    std::chrono::hh_mm_ss<std::chrono::nanoseconds> clock;
};

Parts split(TimePoint time) {
    // floor rounds towards the past, so the time of day is not negative even before 1970: one
    // nanosecond before the epoch becomes 23:59:59.999999999 on the previous day.
    auto day = std::chrono::floor<std::chrono::days>(time);
    return {std::chrono::year_month_day{day}, std::chrono::hh_mm_ss{time - day}};
}

}  // namespace

std::string format_timestamp(TimePoint time) {
    auto [date, clock] = split(time);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                  clock.hours().count(), clock.minutes().count(), clock.seconds().count());
    // The coarsest unit that loses nothing decides the width: 100 ms is 100,000,000 ns, divides
    // evenly by 1,000,000 and gives ".100", while 1 ns falls through to ".000000001".
    auto nanos = clock.subseconds().count();
    if (nanos == 0) {
    } else if (nanos % 1'000'000 == 0) {
        out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
        out += fmt::format(".{:06}", nanos / 1'000);
    } else {
        out += fmt::format(".{:09}", nanos);
    }
    out += "+00:00";
    return out;
}

TimePoint now_time_point() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(Clock::now()); }

std::string now_timestamp() { return format_timestamp(now_time_point()); }

// Digits below a millisecond are cut off, not rounded: 123,456,789 ns gives ".123".
std::string format_compact_utc_millis(TimePoint time) {
    auto [date, clock] = split(time);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count(), clock.subseconds().count() / 1'000'000);
}

}  // namespace marlinde
