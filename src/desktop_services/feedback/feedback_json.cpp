/*
 * Describes the feedback records as tables that pair a JSON key with a member pointer, and reads
 * and writes them through those tables. A table is found by overload on the record's type_identity
 * tag, so the generic JSON code needs nothing but the type. The order of the entries in a table is
 * the order of the keys in the output. The posted payload is the one text put together by hand: a
 * cleaned copy of the request, followed by the metadata as one more key in the same object.
 */
#include "desktop_services/feedback/feedback_json.hpp"

#include "core/json/json_text.hpp"
#include "core/unicode.hpp"

namespace marlinde::feedback {

const json::RecordSpec<FeedbackRendererDiagnostic>& json_record_spec(std::type_identity<FeedbackRendererDiagnostic>) {
    // Built on the first call and then shared; C++ makes the initialisation of a function-local
    // static thread-safe, so callers need no lock. The same holds for the other tables here.
    static const json::RecordSpec<FeedbackRendererDiagnostic> spec{
        "FeedbackRendererDiagnostic",
        {
            json::field("level", &FeedbackRendererDiagnostic::level),
            json::field("message", &FeedbackRendererDiagnostic::message),
            json::field("context", &FeedbackRendererDiagnostic::context),
            json::field("createdAt", &FeedbackRendererDiagnostic::created_at),
        }};
    return spec;
}

const json::RecordSpec<FeedbackDiagnostics>& json_record_spec(std::type_identity<FeedbackDiagnostics>) {
    static const json::RecordSpec<FeedbackDiagnostics> spec{
        "FeedbackDiagnostics",
        {
            json::field("appVersion", &FeedbackDiagnostics::app_version),
            json::field("channel", &FeedbackDiagnostics::channel),
            json::field("profile", &FeedbackDiagnostics::profile),
            json::field("platform", &FeedbackDiagnostics::platform),
            json::field("arch", &FeedbackDiagnostics::arch),
            json::field("locale", &FeedbackDiagnostics::locale),
            json::field("timezone", &FeedbackDiagnostics::timezone),
            json::field("syncState", &FeedbackDiagnostics::sync_state),
            json::field("updateState", &FeedbackDiagnostics::update_state),
            json::field("rendererDiagnostics", &FeedbackDiagnostics::renderer_diagnostics),
        }};
    return spec;
}

// Only contact and diagnostics may be left out of the input. includeDiagnostics is a plain bool,
// so a request without it fails to read, even though the struct has a default of false.
const json::RecordSpec<FeedbackSubmissionRequest>& json_record_spec(std::type_identity<FeedbackSubmissionRequest>) {
    static const json::RecordSpec<FeedbackSubmissionRequest> spec{
        "FeedbackSubmissionRequest",
        {
            json::field("category", &FeedbackSubmissionRequest::category),
            json::field("area", &FeedbackSubmissionRequest::area),
            json::field("impact", &FeedbackSubmissionRequest::impact),
            json::field("message", &FeedbackSubmissionRequest::message),
            json::field("contact", &FeedbackSubmissionRequest::contact),
            json::field("includeDiagnostics", &FeedbackSubmissionRequest::include_diagnostics),
            json::field("diagnostics", &FeedbackSubmissionRequest::diagnostics),
            json::field("locale", &FeedbackSubmissionRequest::locale),
            json::field("timezone", &FeedbackSubmissionRequest::timezone),
        }};
    return spec;
}

const json::RecordSpec<FeedbackSubmissionResult>& json_record_spec(std::type_identity<FeedbackSubmissionResult>) {
    static const json::RecordSpec<FeedbackSubmissionResult> spec{
        "FeedbackSubmissionResult",
        {
            json::field("receiptId", &FeedbackSubmissionResult::receipt_id),
            json::field("message", &FeedbackSubmissionResult::message),
        }};
    return spec;
}

// The value is already parsed, and a nlohmann object holds a key once, so a repeated key can't be
// noticed here.
Result<FeedbackSubmissionRequest> read_feedback_request(const nlohmann::json& value) {
    return json::read_value<FeedbackSubmissionRequest>(value);
}

// Checks the shape only; whether the receipt ID is acceptable is decided by
// post_feedback_submission.
Result<FeedbackSubmissionResult> read_feedback_result(std::string_view body) {
    return json::read_text<FeedbackSubmissionResult>(body);
}

const json::RecordSpec<FeedbackSubmissionMetadata>& json_record_spec(std::type_identity<FeedbackSubmissionMetadata>) {
    using M = FeedbackSubmissionMetadata;
    static const json::RecordSpec<M> spec{"FeedbackSubmissionMetadata",
                                          {
                                              json::field("version", &M::version),
                                              json::field("channel", &M::channel),
                                              json::field("profile", &M::profile),
                                              json::field("target", &M::target),
                                              json::field("platform", &M::platform),
                                              json::field("arch", &M::arch),
                                              json::field("appSlug", &M::app_slug),
                                              json::field("appIdentifier", &M::app_identifier),
                                          }};
    return spec;
}

Result<void> write_feedback_diagnostics_json(const FeedbackDiagnostics& diagnostics, std::string& buffer) {
    json::write(diagnostics, buffer);
    return ok();
}

std::string write_feedback_payload_json(const FeedbackSubmissionRequest& request,
                                        const FeedbackSubmissionMetadata& metadata) {
    // Trimming and dropping work on a copy, because the caller's request must keep its own text
    // and diagnostics.
    FeedbackSubmissionRequest sent = request;
    sent.message = std::string(trim_white_space(request.message));
    const std::string_view contact = request.contact ? trim_white_space(*request.contact) : std::string_view();
    sent.contact = contact.empty() ? std::nullopt : std::optional<std::string>(contact);
    // The flag decides, not the presence of the block: diagnostics that are filled in while the
    // flag is false go out as null. The flag itself is still sent.
    if (!request.include_diagnostics) sent.diagnostics.reset();

    std::string out;
    json::JsonObjectWriter object(out);
    // Adds the request's keys to an object that stays open, so that metadata can follow as a
    // sibling key.
    json::spec_of<FeedbackSubmissionRequest>().write_members(sent, object);
    // The record is written into the same buffer as this key's value, so it has to come before
    // close().
    json::write(metadata, object.member("metadata"));
    object.close();
    return out;
}

std::string write_feedback_result_json(const FeedbackSubmissionResult& result) { return json::write_text(result); }

}  // namespace marlinde::feedback
