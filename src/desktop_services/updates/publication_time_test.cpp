/*
 * Feeds RFC 3339 texts through parse_rfc3339 and checks the exact display text, so a change in
 * either step shows here.
 */
#include "desktop_services/updates/publication_time.hpp"

#include <gtest/gtest.h>

namespace marlinde::updates {
namespace {

TEST(PublicationTime, FeedTimesShowInTheDisplayForm) {
    struct Case {
        const char* feed;
        const char* shown;
    };
    // Covers trimming to one digit, all nine digits kept, inner zeros kept, a negative offset, and
    // lower-case or blank separators.
    const Case cases[] = {
        {"2026-03-01T09:30:00Z", "2026-03-01 9:30:00.0 +00:00:00"},
        {"2026-03-01T09:30:00.500+02:00", "2026-03-01 9:30:00.5 +02:00:00"},
        {"2026-12-31t23:59:59.123456789-05:30", "2026-12-31 23:59:59.123456789 -05:30:00"},
        {"2024-02-29 00:00:07.000100z", "2024-02-29 0:00:07.0001 +00:00:00"},
    };
    for (const auto& c : cases) {
        auto time = parse_rfc3339(c.feed);
        ASSERT_TRUE(time) << c.feed << ": " << time.error().message();
        EXPECT_EQ(display_publication_time(*time), c.shown) << c.feed;
    }
}

}  // namespace
}  // namespace marlinde::updates
