#pragma once
// `submit_feedback`: check the request, work out the endpoint, post the
// payload and accept only a reply that is a result with an "FB-" receipt.
// Nothing is retried, logged or stored.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "desktop_services/feedback/feedback_records.hpp"
#include "net/http_transport.hpp"

namespace marlinde::feedback {

// What a submission reads besides the request, each time it runs.
struct FeedbackSources {
    // The Cloud Sync backend's API base URL for this build and profile, none
    // when no backend applies, or the configuration's error.
    std::function<Result<std::optional<std::string>>()> backend_api_base;
    // The runtime profile's name.
    std::function<Result<std::string>()> runtime_profile;
    // An environment variable (not UTF-8 counts as unset).
    std::function<std::optional<std::string>(const char* name)> env;
    std::string version;
    std::string build_channel;
    // The HTTP client of one submission (the program's: make_curl_http_transport).
    net::HttpTransportFactory make_transport;
};

// The program's sources: build settings, the process environment and the
// runtime profile; the backend comes from the caller, which owns the Cloud
// Sync configuration, and so do the transports.
FeedbackSources process_feedback_sources(std::function<Result<std::optional<std::string>>()> backend_api_base,
                                         net::HttpTransportFactory http);

// The base without trailing "/", then "/feedback-submit" unless it already ends so.
std::string feedback_endpoint_url(std::string_view base);

Result<FeedbackSubmissionResult> post_feedback_submission(const net::HttpTransportFactory& make_transport,
                                                          const FeedbackSubmissionRequest& request,
                                                          std::string_view endpoint,
                                                          const FeedbackSubmissionMetadata& metadata);

// Validation, safety check, backend configuration, base URL
// (MARLINDE_FEEDBACK_API_BASE_URL, else the backend's), metadata, then the post.
Result<FeedbackSubmissionResult> send_feedback_submission(FeedbackSubmissionRequest request,
                                                          const FeedbackSources& sources);

}  // namespace marlinde::feedback
