/*
 * Judges a feedback request in two separate passes that leave it unchanged. The first tests the
 * value sets, then the trimmed message and contact, then the number and JSON size of the
 * diagnostics, and stops at the first failure. The second searches the diagnostics JSON for unsafe
 * pieces. Both skip diagnostics that would not be sent, and each builds the JSON anew with the
 * same writer.
 */
#include "desktop_services/feedback/feedback_validation.hpp"

#include <algorithm>
#include <string>

#include "core/unicode.hpp"
#include "desktop_services/feedback/feedback_json.hpp"

namespace marlinde::feedback {
namespace {

constexpr std::size_t kMessageMinCharacters = 3;
// Counts bytes, while the minimum above counts characters: 2000 two-byte letters fill this limit
// exactly.
constexpr std::size_t kMessageMaxBytes = 4000;
constexpr std::size_t kContactMaxBytes = 254;
constexpr std::size_t kMaxRendererEntries = 10;
constexpr std::size_t kDiagnosticsMaxBytes = 12000;

// Searched in the lower-cased JSON text, where a backslash stands doubled.
constexpr std::string_view kUnsafeSubstrings[] = {
    "bearer ",       "access_token", "refresh_token",   "service_role",  "r2_secret",
    "r2_access_key", ".env",         "marlinde.sqlite", ".log",          ":\\\\users\\\\",
    "\\appdata\\",   "/users/",      "/home/",          "/private/var/", "/var/folders/",
};

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// True only when the flag is set and the block is present, so callers may dereference the block
// afterwards.
bool will_send_diagnostics(const FeedbackSubmissionRequest& request) {
    return request.include_diagnostics && request.diagnostics;
}

}  // namespace

Result<void> validate_feedback_request(const FeedbackSubmissionRequest& request) {
    if (!one_of(request.category, kFeedbackCategories)) return Error("feedback category is not supported");
    if (!one_of(request.area, kFeedbackAreas)) return Error("feedback area is not supported");
    if (!one_of(request.impact, kFeedbackImpacts)) return Error("feedback impact is not supported");
    // The trimmed view is only measured: two letters between blanks count as 2 characters and
    // fail, and the request keeps its blanks.
    const std::string_view message = trim_white_space(request.message);
    if (count_scalar_values(message) < kMessageMinCharacters) return Error("feedback message is required");
    if (message.size() > kMessageMaxBytes) return Error("feedback message is too large");
    if (request.contact) {
        const std::string_view contact = trim_white_space(*request.contact);
        if (contact.size() > kContactMaxBytes) return Error("feedback contact is too large");
        if (contact.find_first_of("\n\r") != std::string_view::npos)
            return Error("feedback contact must be a single line");
    }
    if (!will_send_diagnostics(request)) return ok();
    // Counted before the JSON is built, so an overlong list is refused without writing it out.
    if (request.diagnostics->renderer_diagnostics.size() > kMaxRendererEntries)
        return Error("feedback diagnostics include too many renderer entries");
    std::string text;
    TRY(context(write_feedback_diagnostics_json(*request.diagnostics, text), "measure feedback diagnostics payload"));
    if (text.size() > kDiagnosticsMaxBytes) return Error("feedback diagnostics are too large");
    return ok();
}

bool check_feedback_diagnostics_safe(const FeedbackSubmissionRequest& request) {
    if (!will_send_diagnostics(request)) return true;
    std::string text;
    // Diagnostics that cannot be written cannot be searched either, so they count as unsafe.
    if (!write_feedback_diagnostics_json(*request.diagnostics, text)) return false;
    // The unsafe texts are all lower case; without this step ACCESS_TOKEN would slip past
    // access_token.
    const std::string lowered = to_lower_ascii(text);
    return std::none_of(std::begin(kUnsafeSubstrings), std::end(kUnsafeSubstrings),
                        [&](std::string_view unsafe) { return lowered.find(unsafe) != std::string::npos; });
}

}  // namespace marlinde::feedback
