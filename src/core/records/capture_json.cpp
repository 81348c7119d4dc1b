/*
 * Describes the capture types to the JSON layer and routes their reading and writing through those
 * descriptions. Each description is a function-local static, built on the first call and returned
 * by reference, so it stays valid for later calls. The order of a record's fields is the order in
 * which its members are written and its array elements are read, so moving a field changes both
 * forms.
 */
#include "core/records/capture_json.hpp"

namespace marlinde {

std::string serialize_capture_asset_draft(const CaptureAssetDraft& draft) { return json::write_text(draft); }

// The value must be an array: a single draft object fails with InvalidType.
Result<std::vector<CaptureAssetDraftInput>> deserialize_capture_asset_draft_input(const nlohmann::json& value) {
    return json::read_value<std::vector<CaptureAssetDraftInput>>(value);
}

std::string serialize_capture_preferences(const CapturePreferences& preferences) {
    return json::write_text(preferences);
}

Result<CapturePreferences> deserialize_capture_preferences(json::JsonReader& reader) {
    return json::read<CapturePreferences>(reader);
}

// Unlike the reader overload, this one expects nothing after the value: `{"defaultMode":"area"}
// {}` fails with TrailingCharacters.
Result<CapturePreferences> deserialize_capture_preferences(std::string_view text) {
    return json::read_text<CapturePreferences>(text);
}

// The texts come from to_text, so JSON and deserialize_capture_mode share their spellings. A new
// mode needs a row here too, or its text is refused as UnknownValue.
const json::EnumSpec<CaptureMode>& json_enum_spec(std::type_identity<CaptureMode>) {
    static const json::EnumSpec<CaptureMode> spec{"CaptureMode",
                                                  {
                                                      {to_text(CaptureMode::Screen), CaptureMode::Screen},
                                                      {to_text(CaptureMode::Area), CaptureMode::Area},
                                                      {to_text(CaptureMode::Window), CaptureMode::Window},
                                                      {to_text(CaptureMode::Paste), CaptureMode::Paste},
                                                      {to_text(CaptureMode::File), CaptureMode::File},
                                                  }};
    return spec;
}

const json::EnumSpec<CaptureAssetKind>& json_enum_spec(std::type_identity<CaptureAssetKind>) {
    static const json::EnumSpec<CaptureAssetKind> spec{"CaptureAssetKind",
                                                       {
                                                           {to_text(CaptureAssetKind::Image), CaptureAssetKind::Image},
                                                           {to_text(CaptureAssetKind::File), CaptureAssetKind::File},
                                                       }};
    return spec;
}

const json::RecordSpec<CaptureAssetDraftInput>& json_record_spec(std::type_identity<CaptureAssetDraftInput>) {
    using D = CaptureAssetDraftInput;
    // The third argument of `originalFilename` is the value used when the member is absent. It
    // doesn't cover an explicit null, which fails.
    static const json::RecordSpec<D> spec{"CaptureAssetDraftInput",
                                          {
                                              json::field("mode", &D::mode),
                                              json::field("kind", &D::kind),
                                              json::field("mimeType", &D::mime_type),
                                              json::field("originalFilename", &D::original_filename, std::string()),
                                              json::field("bytesBase64", &D::bytes_base64),
                                              json::field("width", &D::width),
                                              json::field("height", &D::height),
                                          }};
    return spec;
}

const json::RecordSpec<CapturePreferences>& json_record_spec(std::type_identity<CapturePreferences>) {
    using P = CapturePreferences;
    // A missing `lastSpaceId` becomes "space_general", while an explicit null is kept as no value.
    // Missing pins become nine empty slots. A default-constructed CapturePreferences has neither.
    static const json::RecordSpec<P> spec{
        "CapturePreferences",
        {
            json::field("defaultMode", &P::default_mode),
            json::field("lastSpaceId", &P::last_space_id, std::optional<std::string>("space_general")),
            json::field("pinnedSpaceIds", &P::pinned_space_ids, std::vector<std::optional<std::string>>(9)),
        }};
    return spec;
}

}  // namespace marlinde
