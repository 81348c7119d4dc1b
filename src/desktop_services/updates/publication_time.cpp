/*
 * Formats the fields of a parsed time as they stand, without converting between offsets.
 */
#include "desktop_services/updates/publication_time.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace marlinde::updates {

std::string display_publication_time(const PublicationTime& t) {
    // Padding to nine digits keeps place value: 100000 ns becomes "000100000", then "0001", while
    // zero stops at "0".
    std::string fraction = fmt::format("{:09}", t.nanosecond);
    while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
    // The sign is printed separately, so -19800 gives '-' and 05:30:00.
    const int offset = std::abs(t.offset_seconds);
    return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}.{} {}{:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour,
                       t.minute, t.second, fraction, t.offset_seconds < 0 ? '-' : '+', offset / 3600, offset / 60 % 60,
                       offset % 60);
}

}  // namespace marlinde::updates
