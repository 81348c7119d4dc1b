/*
 * Checks the timestamp formatters against fixed times, and the shape of the ids that make_id()
 * produces in its two forms.
 */
#include "core/timestamps.hpp"

#include <gtest/gtest.h>

#include "core/ids.hpp"

namespace marlinde {
namespace {

TEST(TimestampTest, FractionDigitsAsTheValueNeeds) {
    using namespace std::chrono;
    TimePoint base = sys_days{2026y / December / 14} + 16h + 27min + 17s;
    struct Case {
        nanoseconds fraction;
        std::string expected;
    };
    // The cases cover fractions of none, three, six and nine digits. The 100 ms case shows that
    // trailing zeros within a group of three are kept.
    const std::vector<Case> cases{
        {0ns, "2026-12-14T16:27:17+00:00"},           {123ms, "2026-12-14T16:27:17.123+00:00"},
        {100ms, "2026-12-14T16:27:17.100+00:00"},     {123456us, "2026-12-14T16:27:17.123456+00:00"},
        {1ns, "2026-12-14T16:27:17.000000001+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_timestamp(base + c.fraction), c.expected);
    EXPECT_EQ(format_compact_utc_millis(base + 123456789ns), "20261214T162717.123Z");
    EXPECT_EQ(format_timestamp(TimePoint{}), "1970-01-01T00:00:00+00:00");
}

TEST(IdTest, BothFormsAreVersion4Uuids) {
    auto hyphenated = make_id("item");
    ASSERT_EQ(hyphenated.size(), 5u + 36u);
    EXPECT_EQ(hyphenated.substr(0, 5), "item_");
    EXPECT_EQ(hyphenated[5 + 8], '-');
    // Past the five characters of "item_", a UUID has its version digit at index 14 and its
    // variant digit at index 19, which must be 8, 9, a or b.
    EXPECT_EQ(hyphenated[5 + 14], '4');
    EXPECT_NE(std::string("89ab").find(hyphenated[5 + 19]), std::string::npos);

    auto compact = make_id("op", IdForm::Compact);
    // "op_" takes 3 characters and the UUID without hyphens 32. Losing the two hyphens before it
    // moves the version digit from index 14 to 12.
    ASSERT_EQ(compact.size(), 35u);
    EXPECT_EQ(compact.find_first_not_of("0123456789abcdef", 3), std::string::npos);
    EXPECT_EQ(compact[3 + 12], '4');
    EXPECT_NE(make_id("op", IdForm::Compact), compact);
}

}  // namespace
}  // namespace marlinde
