#pragma once
// The publication time of an update: read from the feed as RFC 3339 text and
// shown as "2026-03-01 9:30:00.0 +00:00:00" (date, hour without a leading
// zero, seconds with at least one fraction digit, offset with seconds), in
// the offset the feed gave.
#include <string>

#include "core/rfc3339.hpp"

namespace marlinde::updates {

// Read with parse_rfc3339.
using PublicationTime = Rfc3339Time;

std::string display_publication_time(const PublicationTime& time);

}  // namespace marlinde::updates
