#pragma once
// Reading and writing the feedback records. Readers skip unknown keys, read
// an absent or null optional as no value and fail on a missing required key
// ("missing field `<key>`") or a value of another type ("invalid type: ...");
// the endpoint's reply is read from its bytes, where a repeated key and
// anything after the value also fail. Writers write compact JSON, keys in
// record order, absent values as null.
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json/record_description.hpp"
#include "desktop_services/feedback/feedback_records.hpp"

namespace marlinde::feedback {

const json::RecordSpec<FeedbackRendererDiagnostic>& json_record_spec(std::type_identity<FeedbackRendererDiagnostic>);
const json::RecordSpec<FeedbackDiagnostics>& json_record_spec(std::type_identity<FeedbackDiagnostics>);
const json::RecordSpec<FeedbackSubmissionRequest>& json_record_spec(std::type_identity<FeedbackSubmissionRequest>);
const json::RecordSpec<FeedbackSubmissionResult>& json_record_spec(std::type_identity<FeedbackSubmissionResult>);
// Written only.
const json::RecordSpec<FeedbackSubmissionMetadata>& json_record_spec(std::type_identity<FeedbackSubmissionMetadata>);

// The command argument `request`.
Result<FeedbackSubmissionRequest> read_feedback_request(const nlohmann::json& value);
// The endpoint's reply body.
Result<FeedbackSubmissionResult> read_feedback_result(std::string_view body);

// Appends the diagnostics block; fails only when the buffer's writer does,
// which an in-memory buffer never does.
Result<void> write_feedback_diagnostics_json(const FeedbackDiagnostics& diagnostics, std::string& buffer);
// The posted body: the request's members with message and contact trimmed (an
// empty contact as null), the diagnostics only when includeDiagnostics is
// true, then "metadata".
std::string write_feedback_payload_json(const FeedbackSubmissionRequest& request,
                                        const FeedbackSubmissionMetadata& metadata);
std::string write_feedback_result_json(const FeedbackSubmissionResult& result);

}  // namespace marlinde::feedback
