/*
 * Builds one fixed feedback request, with its diagnostics from a function of their own, so a test
 * can take a fresh value and change just the field it is about.
 */
#pragma once
// Test support: a feedback request that passes every check.
#include "desktop_services/feedback/feedback_records.hpp"

namespace marlinde::testing {

inline feedback::FeedbackDiagnostics sample_diagnostics() {
    return {.app_version = "0.3.0", .channel = "stable", .profile = "stable", .platform = "linux", .arch = "x86_64"};
}

inline feedback::FeedbackSubmissionRequest sample_request() {
    // The contact is left unset, while the diagnostics flag and the diagnostics are filled
    // together.
    return {.category = "problem",
            .area = "sync-accounts",
            .impact = "workaround",
            .message = "Sync stops after sleep",
            .contact = std::nullopt,
            .include_diagnostics = true,
            .diagnostics = sample_diagnostics(),
            .locale = "en",
            .timezone = "UTC"};
}

}  // namespace marlinde::testing
