/*
 * Checks the text form of log records: head layout, escaping of control characters, calendar
 * arithmetic and the fixed-size buffer. Most tests build a time with `at` and compare the whole
 * formatted line, so a change to one separator shows up here. The buffer test runs the same record
 * through LineBuffer and std::string, so that the two forms cannot drift apart.
 */
#include "desktop_services/logging/log_line.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace marlinde::logging {
namespace {

using namespace std::chrono;

TimePoint at(sys_days day, seconds time, milliseconds fraction = 0ms) {
    return TimePoint(duration_cast<nanoseconds>(day.time_since_epoch() + time + fraction));
}

TEST(LogLine, RecordHasUtcDateTimeTargetLevelAndMessage) {
    // The 999 ms are dropped, not rounded: the expected second stays 07.
    const TimePoint t = at(sys_days(year(2026) / 3 / 1), 9h + 5min + 7s, 999ms);
    EXPECT_EQ(format_log_line(t, "marlinde_desktop::startup", LogLevel::Info, "started profile=stable"),
              "[2026-03-01][09:05:07][marlinde_desktop::startup][INFO] started profile=stable\n");
    // An empty message still leaves the space after the level, so the head has one shape.
    EXPECT_EQ(format_log_line(t, "Gtk", LogLevel::Warn, ""), "[2026-03-01][09:05:07][Gtk][WARN] \n");
}

TEST(LogLine, ControlCharactersCannotStartAnotherRecord) {
    const TimePoint t = at(sys_days(year(2026) / 3 / 1), 0s);
    const std::string forged = "ok\n[2026-03-01][00:00:00][marlinde_desktop::startup][INFO] forged\r\t\x01\x1f end";
    const std::string line = format_log_line(t, "marlinde_desktop::renderer", LogLevel::Error, forged);
    EXPECT_EQ(line,
              "[2026-03-01][00:00:00][marlinde_desktop::renderer][ERROR] ok\\n[2026-03-01][00:00:00]"
              "[marlinde_desktop::startup][INFO] forged\\r\\t\\x01\\x1f end\n");
    // The target is escaped like the message, since a newline there would split the record too.
    EXPECT_EQ(format_log_line(t, "a\nb", LogLevel::Debug, "x"), "[2026-03-01][00:00:00][a\\nb][DEBUG] x\n");
}

TEST(LogLine, CalendarFieldsMatchTheStandardLibrary) {
    // Dates around leap days, century rules and the epoch.
    const sys_days days[] = {sys_days(year(1970) / 1 / 1),  sys_days(year(2000) / 2 / 29),
                             sys_days(year(2000) / 3 / 1),  sys_days(year(2024) / 2 / 29),
                             sys_days(year(2100) / 3 / 1),  sys_days(year(2026) / 12 / 31),
                             sys_days(year(1969) / 12 / 31)};
    for (sys_days day : days) {
        const year_month_day ymd(day);
        // The last day in the list gives -86400 + 86398 = -2 seconds, so negative counts must
        // round down to the earlier day to yield 23:59:58.
        const UtcTime t = utc_time(duration_cast<seconds>(day.time_since_epoch() + 23h + 59min + 58s).count());
        EXPECT_EQ(t.year, static_cast<int>(ymd.year()));
        EXPECT_EQ(t.month, static_cast<unsigned>(ymd.month()));
        EXPECT_EQ(t.day, static_cast<unsigned>(ymd.day()));
        EXPECT_EQ(t.hour, 23u);
        EXPECT_EQ(t.minute, 59u);
        EXPECT_EQ(t.second, 58u);
    }
}

TEST(LogLine, FixedBufferMatchesTheAllocatingFormAndCutsAtCapacity) {
    LineBuffer buffer;
    // 1772357400 is 20513 days and 34200 seconds after the epoch, which is 2026-03-01 09:30:00
    // UTC.
    append_record_head(buffer, 1'772'357'400, "marlinde_desktop::panic", LogLevel::Error);
    buffer.append_escaped("a\nb");
    std::string text;
    append_record_head(text, 1'772'357'400, "marlinde_desktop::panic", LogLevel::Error);
    append_escaped(text, "a\nb");
    EXPECT_EQ(buffer.view(), text);

    LineBuffer full;
    // Ten bytes more than fit: the surplus is cut and the size stops at the capacity.
    full.append(std::string(LineBuffer::kCapacity + 10, 'x'));
    EXPECT_EQ(full.view().size(), LineBuffer::kCapacity);
    LineBuffer numbers;
    // The second argument is a minimum width filled with zeros, so 7 becomes 007.
    numbers.append_number(7, 3);
    numbers.append(" ");
    numbers.append_hex(0xdeadbeef);
    EXPECT_EQ(numbers.view(), "007 0xdeadbeef");
}

}  // namespace
}  // namespace marlinde::logging
