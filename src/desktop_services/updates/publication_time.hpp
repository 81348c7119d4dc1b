#pragma once
// The publication time of an update: read from the feed as RFC 3339 text and
// shown as "2026-03-01 9:30:00.0 +00:00:00" (date, hour without a leading
// zero, seconds with at least one fraction digit, offset with seconds), in
// the offset the feed gave.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::updates {

struct PublicationTime {
    int year = 1970;
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::uint32_t nanosecond = 0;
    int offset_seconds = 0;  // east of UTC
    bool operator==(const PublicationTime&) const = default;
};

Result<PublicationTime> parse_publication_time(std::string_view text);
std::string display_publication_time(const PublicationTime& time);

}  // namespace marlinde::updates
