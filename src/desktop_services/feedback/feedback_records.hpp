#pragma once
// The feedback records: the request the web UI sends, its diagnostics block
// with recent UI log entries, the endpoint's result, and the payload and
// metadata the desktop program posts. Enumerations stay plain text in the
// records; the value lists below are what validation accepts. Header-only
// data, so the contracts tool describes the same records.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlinde::feedback {

inline constexpr std::array<std::string_view, 3> kFeedbackCategories = {"idea", "problem", "other"};
inline constexpr std::array<std::string_view, 8> kFeedbackAreas = {"workbench",   "quick-capture", "spaces-inbox-trash",
                                                                   "shortcuts",   "sync-accounts", "updates-install",
                                                                   "performance", "other"};
inline constexpr std::array<std::string_view, 5> kFeedbackImpacts = {"blocked", "workaround", "confusing", "polish",
                                                                     "unknown"};
inline constexpr std::array<std::string_view, 4> kFeedbackRendererDiagnosticLevels = {"debug", "info", "warn", "error"};

struct FeedbackRendererDiagnostic {
    std::string level;  // passed on as the UI wrote it
    std::string message;
    std::optional<std::string> context = std::nullopt;
    std::string created_at;
    bool operator==(const FeedbackRendererDiagnostic&) const = default;
};

struct FeedbackDiagnostics {
    std::string app_version;
    std::string channel;
    std::string profile;
    std::string platform;
    std::string arch;
    std::optional<std::string> locale = std::nullopt;
    std::optional<std::string> timezone = std::nullopt;
    std::optional<std::string> sync_state = std::nullopt;
    std::optional<std::string> update_state = std::nullopt;
    std::vector<FeedbackRendererDiagnostic> renderer_diagnostics{};
    bool operator==(const FeedbackDiagnostics&) const = default;
};

struct FeedbackSubmissionRequest {
    std::string category;
    std::string area;
    std::string impact;
    std::string message;
    std::optional<std::string> contact = std::nullopt;
    bool include_diagnostics = false;
    std::optional<FeedbackDiagnostics> diagnostics = std::nullopt;
    std::string locale;
    std::string timezone;
    bool operator==(const FeedbackSubmissionRequest&) const = default;
};

struct FeedbackSubmissionResult {
    std::string receipt_id;
    std::string message;
    bool operator==(const FeedbackSubmissionResult&) const = default;
};

// Describes the sending build; written only.
struct FeedbackSubmissionMetadata {
    std::string version;
    std::string channel;  // "stable" | "beta"
    std::string profile;
    std::string target;
    std::string platform;
    std::string arch;
    std::string app_slug;
    std::string app_identifier;
    bool operator==(const FeedbackSubmissionMetadata&) const = default;
};

}  // namespace marlinde::feedback
