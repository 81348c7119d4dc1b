/*
 * Checks parsing and precedence together through version texts. One test walks a sorted list, one
 * covers build metadata, and one lists texts that must fail. A new ordering rule is covered by
 * inserting a version at its rank in the sorted list.
 */
#include "desktop_services/updates/semver.hpp"

#include <gtest/gtest.h>

#include <string>

namespace marlinde::updates {
namespace {

TEST(SemVer, PrecedenceFollowsTheStandard) {
    // Each version ranks strictly below the next (the standard's own example list, and more).
    const char* ordered[] = {
        "0.3.0",
        "0.3.1",
        "0.10.0",
        "1.0.0-0",
        "1.0.0-9",
        "1.0.0-10",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.2.0",
        "2.0.0",
        "18446744073709551616.0.0",
    };
    // Only neighbours are compared, in both directions, so a comparison that ignores its argument
    // order fails too. Neighbours such as 0.3.1 and 0.10.0, or -9 and -10, fail under plain text
    // order, and the last major number exceeds 64 bits.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto lower = parse_semver(ordered[i]);
        auto higher = parse_semver(ordered[i + 1]);
        ASSERT_TRUE(lower && higher) << ordered[i] << " / " << ordered[i + 1];
        EXPECT_EQ(compare_precedence(*lower, *higher), std::strong_ordering::less) << ordered[i];
        EXPECT_EQ(compare_precedence(*higher, *lower), std::strong_ordering::greater) << ordered[i];
    }
}

TEST(SemVer, BuildMetadataIsIgnored) {
    EXPECT_EQ(compare_precedence(*parse_semver("1.2.0+5"), *parse_semver("1.2.0+build.7")),
              std::strong_ordering::equal);
    EXPECT_EQ(compare_precedence(*parse_semver("1.2.0-beta.1+5"), *parse_semver("1.2.0-beta.1")),
              std::strong_ordering::equal);
    EXPECT_EQ(parse_semver("1.2.0-beta.1+exp.sha.5114f85")->build, "exp.sha.5114f85");
}

TEST(SemVer, MalformedVersionsAreRefused) {
    // Each text breaks a rule; "1.-2.3" fails because the dash is cut first and leaves "1." as the
    // numbers.
    const char* invalid[] = {
        "",           "1",      "1.2",        "1.2.3.4",   "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01",
        "1.2.3-a..b", "1.2.3+", "1.2.3+a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "1.-2.3", "1.2.x",  "1..3",   "1.2.3-é",
    };
    for (const char* text : invalid) EXPECT_FALSE(parse_semver(text)) << text;
    // Leading zeros are allowed in build metadata and in non-numeric pre-release identifiers.
    EXPECT_TRUE(parse_semver("1.2.3-0a+001"));
}

}  // namespace
}  // namespace marlinde::updates
