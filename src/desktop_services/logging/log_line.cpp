/*
 * Builds log records as text, either in a growing string or in a fixed buffer that never
 * allocates. Head and escaping are templates over the output, so both give the same text until the
 * buffer is full. format_log_line() makes a complete record, while a caller with a LineBuffer puts
 * the parts together and adds the line end itself. Dates and digits are converted by hand, without
 * locale or time zone functions.
 */
#include "desktop_services/logging/log_line.hpp"

#include <algorithm>
#include <chrono>

#include "desktop_services/logging/log_level.hpp"

namespace marlinde::logging {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Calls `put(text)` for each run of the escaped form of `text`.
template <class Put>
void escape_into(std::string_view text, Put&& put) {
    // `run` is the start of the text not yet passed on. Text without control characters goes out
    // in one piece.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A plain char may be signed, and UTF-8 bytes from 0x80 up would then be negative and be
        // taken for control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20) continue;
        put(text.substr(run, i - run));
        // The array has no terminator, so it is passed with its length; byte 0x1B becomes \x1b.
        char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
        if (c == '\n')
            put("\\n");
        else if (c == '\r')
            put("\\r");
        else if (c == '\t')
            put("\\t");
        else
            put(std::string_view(escape, 4));
        run = i + 1;
    }
    put(text.substr(run));
}

template <class Out>
void append_two(Out& out, unsigned value) {
    const char digits[2] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
    out.append(std::string_view(digits, 2));
}

template <class Out>
void append_head(Out& out, std::int64_t unix_seconds, std::string_view target, LogLevel level) {
    const UtcTime t = utc_time(unix_seconds);
    char year[8];
    std::size_t n = 0;
    std::int64_t y = t.year < 0 ? 0 : t.year;  // before year 0 cannot occur on a running clock
    // The divisors 1000, 100, 10 and 1 give exactly four digits, leading zeros included.
    for (std::int64_t div = 1000; div > 0; div /= 10) year[n++] = static_cast<char>('0' + y / div % 10);
    out.append("[");
    out.append(std::string_view(year, n));
    out.append("-");
    append_two(out, t.month);
    out.append("-");
    append_two(out, t.day);
    out.append("][");
    append_two(out, t.hour);
    out.append(":");
    append_two(out, t.minute);
    out.append(":");
    append_two(out, t.second);
    out.append("][");
    escape_into(target, [&](std::string_view part) { out.append(part); });
    out.append("][");
    out.append(level_name(level));
    out.append("] ");
}

}  // namespace

UtcTime utc_time(std::int64_t unix_seconds) {
    // Days from the civil calendar (proleptic Gregorian), after H. Hinnant.
    std::int64_t days = unix_seconds / 86400;
    std::int64_t rest = unix_seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a correction: -1 gives day 0 and
    // rest -1, which become day -1 and 86399, or 23:59:59.
    if (rest < 0) rest += 86400, --days;
    // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March the leap day comes
    // last, so month lengths need no leap-year case.
    days += 719468;
    // An era is 400 years, or 146097 days; the subtraction makes the division round down for
    // negative days.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 31 of such a year gives mp 1, day 31 - 31 + 1 = 1 and
    // month 4, which is 1 April.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year begun in the previous March, so they need one more.
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    const auto secs = static_cast<unsigned>(rest);
    return {year, month, day, secs / 3600, secs / 60 % 60, secs % 60};
}

void LineBuffer::append(std::string_view text) {
    // size_ never exceeds the capacity, so the difference cannot wrap; in a full buffer n is 0 and
    // nothing is added.
    const std::size_t n = std::min(text.size(), kCapacity - size_);
    for (std::size_t i = 0; i < n; ++i) data_[size_ + i] = text[i];
    size_ += n;
}

void LineBuffer::append_escaped(std::string_view text) {
    escape_into(text, [this](std::string_view part) { append(part); });
}

void LineBuffer::append_number(std::uint64_t value, unsigned min_digits) {
    char digits[24];
    unsigned n = 0;
    // Runs at least once so that 0 yields a digit. Digits come out lowest first and are reversed
    // below; 7 with two minimum digits gives 07.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < sizeof digits);
    while (n < min_digits && n < sizeof digits) digits[n++] = '0';
    char ordered[24];
    for (unsigned i = 0; i < n; ++i) ordered[i] = digits[n - 1 - i];
    append(std::string_view(ordered, n));
}

void LineBuffer::append_hex(std::uint64_t value) {
    char digits[16];
    unsigned n = 0;
    // A 64-bit value has at most 16 hex digits, so the array cannot overflow; 255 gives 0xff.
    do {
        digits[n++] = kHex[value & 0xF];
        value >>= 4;
    } while (value > 0);
    char ordered[18] = {'0', 'x'};
    for (unsigned i = 0; i < n; ++i) ordered[2 + i] = digits[n - 1 - i];
    append(std::string_view(ordered, n + 2));
}

void append_escaped(std::string& out, std::string_view text) {
    escape_into(text, [&out](std::string_view part) { out.append(part); });
}

void append_record_head(std::string& out, std::int64_t unix_seconds, std::string_view target, LogLevel level) {
    append_head(out, unix_seconds, target, level);
}

void append_record_head(LineBuffer& out, std::int64_t unix_seconds, std::string_view target, LogLevel level) {
    append_head(out, unix_seconds, target, level);
}

std::string format_log_line(TimePoint time, std::string_view target, LogLevel level, std::string_view message) {
    // floor rounds down before 1970 too, where a plain duration cast would round toward zero.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
    std::string out;
    // The fixed part of the head takes up to 32 characters: 12 for the date, 10 for the time, 2
    // brackets around the target and 8 for the longest level with its space. The line end and
    // escapes may still make the string grow.
    out.reserve(32 + target.size() + message.size());
    append_head(out, seconds, target, level);
    append_escaped(out, message);
    out += '\n';
    return out;
}

}  // namespace marlinde::logging
