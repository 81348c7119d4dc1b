/*
 * Converts feedback records between JSON and C++ structs. Reading is driven by tables that pair a
 * JSON key with a struct member, while writing is done by hand, member by member, into one growing
 * string. Nested objects are written by helpers that append to the string the outer writer is
 * filling, so a nested value must be finished before the next outer member starts. A key that is
 * both read and written appears in both places and must be changed in both.
 */
#include "desktop_shell/feedback/feedback_json.hpp"

#include "core/json/json_text.hpp"
#include "core/unicode.hpp"

namespace marlinde::feedback {

const json::RecordSpec<FeedbackRendererDiagnostic>& json_record_spec(std::type_identity<FeedbackRendererDiagnostic>) {
    // Built on the first call and shared by later ones, so the returned reference stays valid. The
    // type_identity argument carries no data and only picks the overload for the record type.
    static const json::RecordSpec<FeedbackRendererDiagnostic> spec{"FeedbackRendererDiagnostic", {
        json::field("level", &FeedbackRendererDiagnostic::level),
        json::field("message", &FeedbackRendererDiagnostic::message),
        json::field("context", &FeedbackRendererDiagnostic::context),
        json::field("createdAt", &FeedbackRendererDiagnostic::created_at),
    }};
    return spec;
}

const json::RecordSpec<FeedbackDiagnostics>& json_record_spec(std::type_identity<FeedbackDiagnostics>) {
    static const json::RecordSpec<FeedbackDiagnostics> spec{"FeedbackDiagnostics", {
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

const json::RecordSpec<FeedbackSubmissionRequest>& json_record_spec(std::type_identity<FeedbackSubmissionRequest>) {
    static const json::RecordSpec<FeedbackSubmissionRequest> spec{"FeedbackSubmissionRequest", {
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
    static const json::RecordSpec<FeedbackSubmissionResult> spec{"FeedbackSubmissionResult", {
        json::field("receiptId", &FeedbackSubmissionResult::receipt_id),
        json::field("message", &FeedbackSubmissionResult::message),
    }};
    return spec;
}

// This reader takes JSON that is already parsed, while the result reader below starts from the raw
// text of a body.
Result<FeedbackSubmissionRequest> read_feedback_request(const nlohmann::json& value) {
    return json::read_value<FeedbackSubmissionRequest>(value);
}

Result<FeedbackSubmissionResult> read_feedback_result(std::string_view body) {
    return json::read_text<FeedbackSubmissionResult>(body);
}

namespace {

void append_diagnostic(const FeedbackRendererDiagnostic& entry, std::string& out) {
    JsonObjectWriter object(out);
    object.string("level", entry.level);
    object.string("message", entry.message);
    object.optional_string("context", entry.context);
    object.string("createdAt", entry.created_at);
    object.close();
}

void append_diagnostics(const FeedbackDiagnostics& d, std::string& out) {
    JsonObjectWriter object(out);
    object.string("appVersion", d.app_version);
    object.string("channel", d.channel);
    object.string("profile", d.profile);
    object.string("platform", d.platform);
    object.string("arch", d.arch);
    object.optional_string("locale", d.locale);
    object.optional_string("timezone", d.timezone);
    object.optional_string("syncState", d.sync_state);
    object.optional_string("updateState", d.update_state);
    // member() hands back the string to append the value to. append_json_array then applies
    // append_diagnostic to the entries, which is why that helper takes the entry first and the
    // string second.
    append_json_array(object.member("rendererDiagnostics"), d.renderer_diagnostics, append_diagnostic);
    object.close();
}

void append_metadata(const FeedbackSubmissionMetadata& m, std::string& out) {
    JsonObjectWriter object(out);
    // The key here is "version", where the diagnostics object says "appVersion".
    object.string("version", m.version);
    object.string("channel", m.channel);
    object.string("profile", m.profile);
    object.string("target", m.target);
    object.string("platform", m.platform);
    object.string("arch", m.arch);
    object.string("appSlug", m.app_slug);
    object.string("appIdentifier", m.app_identifier);
    object.close();
}

}  // namespace

Result<void> write_feedback_diagnostics_json(const FeedbackDiagnostics& diagnostics, std::string& buffer) {
    // Appends to whatever the buffer already holds and does not clear it. No step here reports a
    // failure, so the result is ok() each time.
    append_diagnostics(diagnostics, buffer);
    return ok();
}

std::string write_feedback_payload_json(const FeedbackSubmissionRequest& request,
                                        const FeedbackSubmissionMetadata& metadata) {
    std::string out;
    JsonObjectWriter object(out);
    object.string("category", request.category);
    object.string("area", request.area);
    object.string("impact", request.impact);
    object.string("message", trim_white_space(request.message));
    // A contact that is absent or only white space is sent as null: "  me " becomes "me", and "
    // " becomes null.
    const std::string_view contact = request.contact ? trim_white_space(*request.contact) : std::string_view();
    if (contact.empty()) object.member("contact") += "null";
    else object.string("contact", contact);
    object.boolean("includeDiagnostics", request.include_diagnostics);
    // Diagnostics need both the flag and the data. With the flag off they are left out even if the
    // request carries them; with the flag on but no data, the payload has includeDiagnostics true
    // beside a null.
    if (request.include_diagnostics && request.diagnostics)
        append_diagnostics(*request.diagnostics, object.member("diagnostics"));
    else
        object.member("diagnostics") += "null";
    object.string("locale", request.locale);
    object.string("timezone", request.timezone);
    append_metadata(metadata, object.member("metadata"));
    // The writer works on `out` itself, not on a copy, so the object must be closed before `out`
    // is returned.
    object.close();
    return out;
}

std::string write_feedback_result_json(const FeedbackSubmissionResult& result) {
    std::string out;
    JsonObjectWriter object(out);
    object.string("receiptId", result.receipt_id);
    object.string("message", result.message);
    object.close();
    return out;
}

}  // namespace marlinde::feedback
