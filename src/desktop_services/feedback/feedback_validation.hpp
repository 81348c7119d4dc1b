#pragma once
// The checks a feedback request passes before anything is sent: the value
// sets and size limits, then a search of the diagnostics for credentials, log
// files and user paths. Pure functions of the request.
#include "core/error.hpp"
#include "desktop_services/feedback/feedback_records.hpp"

namespace marlinde::feedback {

inline constexpr std::string_view kUnsafeDiagnosticsMessage =
    "Feedback diagnostics contain unsafe raw paths, logs, or secrets. Turn diagnostics off or retry after the app "
    "redacts the summary.";

// Fails with the message of the first rule broken.
Result<void> validate_feedback_request(const FeedbackSubmissionRequest& request);
// False when the diagnostics that would be sent hold an unsafe text.
bool check_feedback_diagnostics_safe(const FeedbackSubmissionRequest& request);

}  // namespace marlinde::feedback
