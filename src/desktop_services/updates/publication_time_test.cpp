#include "desktop_services/updates/publication_time.hpp"

#include <gtest/gtest.h>

namespace marlinde::updates {
namespace {

TEST(PublicationTime, FeedTimesShowInTheDisplayForm) {
    struct Case {
        const char* feed;
        const char* shown;
    };
    const Case cases[] = {
        {"2026-03-01T09:30:00Z", "2026-03-01 9:30:00.0 +00:00:00"},
        {"2026-03-01T09:30:00.500+02:00", "2026-03-01 9:30:00.5 +02:00:00"},
        {"2026-12-31t23:59:59.123456789-05:30", "2026-12-31 23:59:59.123456789 -05:30:00"},
        {"2024-02-29 00:00:07.000100z", "2024-02-29 0:00:07.0001 +00:00:00"},
    };
    for (const auto& c : cases) {
        auto time = parse_publication_time(c.feed);
        ASSERT_TRUE(time) << c.feed << ": " << time.error().message();
        EXPECT_EQ(display_publication_time(*time), c.shown) << c.feed;
    }
}

TEST(PublicationTime, OtherTextsAreRefused) {
    const char* invalid[] = {"",
                             "2026-03-01",
                             "2026-03-01T09:30:00",
                             "2026-02-29T09:30:00Z",
                             "2026-13-01T09:30:00Z",
                             "2026-03-01T24:00:00Z",
                             "2026-03-01T09:30:00.Z",
                             "2026-03-01T09:30:00+0200",
                             "2026-03-01T09:30:00Z ",
                             "Sun, 01 Mar 2026 09:30:00 GMT"};
    for (const char* text : invalid) EXPECT_FALSE(parse_publication_time(text)) << text;
}

}  // namespace
}  // namespace marlinde::updates
