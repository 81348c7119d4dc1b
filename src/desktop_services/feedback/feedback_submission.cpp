/*
 * Takes a feedback request through its checks to one HTTP POST and accepts or refuses the reply.
 * send_feedback_submission validates first, then settles the base URL, profile and metadata, and
 * hands these to post_feedback_submission. Settings from outside arrive through FeedbackSources,
 * which a test can fill with its own functions. The first step that fails ends the submission with
 * its error, so a refused request never reaches the network.
 */
#include "desktop_services/feedback/feedback_submission.hpp"

#include "core/profile.hpp"
#include "core/unicode.hpp"
#include "desktop_services/feedback/feedback_json.hpp"
#include "desktop_services/feedback/feedback_metadata.hpp"
#include "desktop_services/feedback/feedback_validation.hpp"
#include "marlinde/build_settings.hpp"
#include "net/curl_http_transport.hpp"
#include "net/http_status.hpp"

namespace marlinde::feedback {
namespace {

constexpr std::string_view kEndpointName = "feedback-submit";

}  // namespace

// The profile and the environment are wrapped in functions and so are read at each submission,
// while the version and channel are fixed by the build and copied here.
FeedbackSources process_feedback_sources(std::function<Result<std::optional<std::string>>()> backend_api_base,
                                         net::HttpTransportFactory http) {
    return {
        .backend_api_base = std::move(backend_api_base),
        .runtime_profile = []() -> Result<std::string> { return TRY(resolve_runtime_profile()).name; },
        .env = [](const char* name) { return read_env_utf8(name); },
        .version = std::string(build::kAppVersion),
        .build_channel = std::string(build::kChannel),
        .make_transport = std::move(http),
    };
}

std::string feedback_endpoint_url(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    std::string url(base);
    // The slash is part of the match, so a base ending in "/my-feedback-submit" still gets the
    // name appended. Trailing slashes are gone by now, so "/feedback-submit/" is recognised as
    // complete. A base of nothing but slashes is empty here and gives "/feedback-submit".
    if (!base.ends_with(std::string("/") + std::string(kEndpointName))) url.append("/").append(kEndpointName);
    return url;
}

Result<FeedbackSubmissionResult> post_feedback_submission(const net::HttpTransportFactory& make_transport,
                                                          const FeedbackSubmissionRequest& request,
                                                          std::string_view endpoint,
                                                          const FeedbackSubmissionMetadata& metadata) {
    // A library that cannot be loaded is answered as it is, naming the library.
    TRY(net::require_http_library());
    auto transport = make_transport();
    if (!transport) return Error("build bounded feedback HTTP client", std::move(transport.error()));
    // No credential of any kind goes with feedback.
    net::HttpRequest http{.method = net::HttpMethod::Post,
                          .url = std::string(endpoint),
                          .headers = {{"Content-Type", "application/json"}},
                          .body = write_feedback_payload_json(request, metadata),
                          .limits = {.connect = std::chrono::seconds(8),
                                     .head = std::chrono::seconds(45),
                                     .body = std::chrono::seconds(45),
                                     .max_body_bytes = net::max_feedback_reply_bytes}};
    // An HTTP error status still counts as a reply and is handled below; this failure means that
    // the call itself gave none.
    auto reply = (*transport)->send(http);
    if (!reply) return Error("call feedback endpoint " + std::string(endpoint), std::move(reply.error()));
    // The status is judged before the body. With an error status, a body that could not be read is
    // replaced by empty text, so that the status still gets reported: an empty 404 gives "feedback
    // endpoint returned 404 Not Found: ".
    if (!net::is_success_status(reply->status)) {
        const std::string body = reply->body ? *reply->body : std::string();
        return Error("feedback endpoint returned " + net::http_status_text(reply->status) + ": " + body);
    }
    // With a success status an unreadable body is a failure. It shares its outer message with a
    // body that does not parse; the cause tells them apart.
    if (!reply->body) return Error("decode feedback endpoint response", std::move(reply->body.error()));
    auto result = context(read_feedback_result(*reply->body), "decode feedback endpoint response");
    if (!result) return result;
    // Only the prefix is checked, with case and position: "FB-" alone passes, "fb-1" and " FB-1"
    // do not.
    if (!result->receipt_id.starts_with("FB-")) return Error("feedback endpoint returned an invalid receipt ID");
    return result;
}

Result<FeedbackSubmissionResult> send_feedback_submission(FeedbackSubmissionRequest request,
                                                          const FeedbackSources& sources) {
    // Runs before the diagnostics check, so a request that fails both is answered with the
    // validation message.
    TRY(validate_feedback_request(request));
    if (!check_feedback_diagnostics_safe(request)) return Error(std::string(kUnsafeDiagnosticsMessage));
    // Its error counts even when the variable below would make it unneeded.
    const std::optional<std::string> backend_base = TRY(sources.backend_api_base());

    std::string base;
    // A variable that holds only white space counts as unset and leaves the choice to the
    // backend's base.
    if (auto env = sources.env("MARLINDE_FEEDBACK_API_BASE_URL"); env && !trim_white_space(*env).empty())
        base = std::string(trim_white_space(*env));
    else if (backend_base)
        base = *backend_base;
    else
        return Error("Feedback is unavailable for this build or profile because no backend API base URL is configured");

    // The channel comes from the build, not from the profile. A stable build run with the profile
    // "beta" keeps the channel "stable" and the stable app names, while its target becomes "beta".
    const bool beta = is_beta_profile(sources.build_channel);
    // Resolved after the base URL, so a missing base is reported ahead of an invalid profile.
    const std::string profile = TRY(sources.runtime_profile());
    const std::string endpoint = feedback_endpoint_url(base);
    const FeedbackSubmissionMetadata metadata =
        build_feedback_metadata(sources.version, beta, profile, beta ? "marlinde-beta" : "marlinde",
                                beta ? "com.marlinde.desktop.beta" : "com.marlinde.desktop");
    return post_feedback_submission(sources.make_transport, request, endpoint, metadata);
}

}  // namespace marlinde::feedback
