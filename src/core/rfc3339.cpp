/*
 * Turns fixed-width date text into calendar fields, and those fields into a Unix moment.
 * parse_rfc3339 reads the 19 characters up to the seconds by position, then walks an index over
 * the optional fraction and the zone, and accepts the text if that index stops exactly at its end.
 * unix_millis checks nothing itself and relies on the bounds the parser has applied.
 */
#include "core/rfc3339.hpp"

#include <chrono>
#include <string>

namespace marlinde {
namespace {

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(int year, unsigned month) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12 because it indexes the table; parse_rfc3339 tests the month before
    // it calls this.
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Reads exactly `width` digits at `at`.
bool digits(std::string_view text, std::size_t at, std::size_t width, unsigned& out) {
    if (at + width > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

}  // namespace

Result<Rfc3339Time> parse_rfc3339(std::string_view text) {
    const Error invalid("not an RFC 3339 date and time: " + std::string(text));
    Rfc3339Time t;
    unsigned year = 0;
    // The length is tested before text[4] is read: 20 is the shortest form, 19 characters and a Z,
    // so text[19] exists below as well.
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, t.month) ||
        text[7] != '-' || !digits(text, 8, 2, t.day) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
        !digits(text, 11, 2, t.hour) || text[13] != ':' || !digits(text, 14, 2, t.minute) || text[16] != ':' ||
        !digits(text, 17, 2, t.second))
        return invalid;
    t.year = static_cast<int>(year);
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        return invalid;

    std::size_t at = 19;
    if (text[at] == '.') {
        ++at;
        std::size_t count = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Digits past the ninth are passed over, which keeps the value within 32 bits.
            if (count < 9) t.nanosecond = t.nanosecond * 10 + static_cast<std::uint32_t>(text[at] - '0');
            ++count, ++at;
        }
        if (count == 0) return invalid;
        // ".5" has one digit, so 5 is multiplied by ten eight times and becomes 500000000.
        for (std::size_t k = count; k < 9; ++k) t.nanosecond *= 10;
    }
    if (at >= text.size()) return invalid;
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        unsigned hours = 0, minutes = 0;
        if (!digits(text, at + 1, 2, hours) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, minutes) || hours > 23 || minutes > 59)
            return invalid;
        t.offset_seconds = static_cast<int>(hours * 3600 + minutes * 60) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return invalid;
    }
    if (at != text.size()) return invalid;
    return t;
}

std::int64_t unix_millis(const Rfc3339Time& t) {
    using namespace std::chrono;
    const sys_days date = year_month_day{year(t.year), month(t.month), day(t.day)};
    const std::int64_t seconds = std::int64_t{date.time_since_epoch().count()} * 86400 + t.hour * 3600 +
                                 t.minute * 60 + t.second - t.offset_seconds;
    // For 1969-12-31T23:59:59.999Z the seconds are -1, and -1000 + 999 gives -1.
    return seconds * 1000 + t.nanosecond / 1'000'000;
}

}  // namespace marlinde
