/*
 * Checks the parser and the conversion to milliseconds together on accepted texts, then checks
 * that refused texts come back whole in the error message.
 */
#include "core/rfc3339.hpp"

#include <gtest/gtest.h>

namespace marlinde {
namespace {

TEST(Rfc3339, ReadsEveryFormOtherProgramsWriteAndItsMoment) {
    struct Case {
        const char* text;
        Rfc3339Time time;
        std::int64_t millis;
    };
    // The offset is subtracted to reach UTC: 09:30 at +02:00 is 07:30Z, while 23:59:59 at -05:30
    // falls on the next day, in 2027. The tenth fraction digit is dropped, and .000100 is 100000
    // nanoseconds but adds no millisecond.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", {1970, 1, 1, 0, 0, 0, 0, 0}, 0},
        {"2026-03-01T09:30:00.500+02:00", {2026, 3, 1, 9, 30, 0, 500'000'000, 7200}, 1772350200500},
        {"2026-12-31t23:59:59.1234567891-05:30", {2026, 12, 31, 23, 59, 59, 123'456'789, -19800}, 1798781399123},
        {"2024-02-29 00:00:07.000100z", {2024, 2, 29, 0, 0, 7, 100'000, 0}, 1709164807000},
        {"1969-12-31T23:59:59.999+00:00", {1969, 12, 31, 23, 59, 59, 999'000'000, 0}, -1},
    };
    for (const auto& c : cases) {
        auto time = parse_rfc3339(c.text);
        ASSERT_TRUE(time) << c.text << ": " << time.error().message();
        EXPECT_EQ(*time, c.time) << c.text;
        EXPECT_EQ(unix_millis(*time), c.millis) << c.text;
    }
}

TEST(Rfc3339, OtherTextsAreRefusedNamingThem) {
    // Most of these differ from a valid text in one place, such as 29 February in a year that is
    // not a leap year, a point without digits, or a blank after the Z.
    const char* invalid[] = {"",
                             "2026-03-01",
                             "2026-03-01T09:30:00",
                             "2026-02-29T09:30:00Z",
                             "2026-13-01T09:30:00Z",
                             "2026-03-01T24:00:00Z",
                             "2026-03-01T09:30:60Z",
                             "2026-03-01T09:30:00.Z",
                             "2026-03-01T09:30:00+0200",
                             "2026-03-01T09:30:00+24:00",
                             "2026-03-01T09:30:00Z ",
                             "Sun, 01 Mar 2026 09:30:00 GMT"};
    for (const char* text : invalid) {
        auto time = parse_rfc3339(text);
        ASSERT_FALSE(time) << text;
        EXPECT_EQ(time.error().message(), std::string("not an RFC 3339 date and time: ") + text);
    }
}

}  // namespace
}  // namespace marlinde
