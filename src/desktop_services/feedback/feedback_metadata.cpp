/*
 * Fills the metadata block from the caller's values and the build's platform constants, copying
 * each view into a string of its own so that the block does not depend on the arguments' lifetime.
 */
#include "desktop_services/feedback/feedback_metadata.hpp"

#include <string>

#include "core/platform_words.hpp"

namespace marlinde::feedback {

FeedbackSubmissionMetadata build_feedback_metadata(std::string_view version, bool beta, std::string_view profile,
                                                   std::string_view app_slug, std::string_view app_identifier) {
    const std::string channel = beta ? "beta" : "stable";
    // An exact, case-sensitive match; another profile name is still reported in `profile`, but is
    // not used as the target.
    const bool named = profile == "stable" || profile == "beta" || profile == "dev";
    return {
        .version = std::string(version),
        .channel = channel,
        .profile = std::string(profile),
        .target = named ? std::string(profile) : channel,
        .platform = std::string(platform::kOperatingSystem),
        .arch = std::string(platform::kArchitecture),
        .app_slug = std::string(app_slug),
        .app_identifier = std::string(app_identifier),
    };
}

}  // namespace marlinde::feedback
