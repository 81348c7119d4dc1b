#pragma once
// The metadata block that describes the sending build.
#include <string_view>

#include "desktop_services/feedback/feedback_records.hpp"

namespace marlinde::feedback {

// `target` is the profile when it is "stable", "beta" or "dev", else the
// channel; `platform` and `arch` are the build's.
FeedbackSubmissionMetadata build_feedback_metadata(std::string_view version, bool beta, std::string_view profile,
                                                   std::string_view app_slug, std::string_view app_identifier);

}  // namespace marlinde::feedback
