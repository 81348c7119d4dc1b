#include "core/records/capture_json.hpp"

namespace marlinde {

void serialize_capture_mode(JsonObjectWriter& record, std::string_view name, CaptureMode mode) {
    record.string(name, to_text(mode));
}

std::string serialize_capture_asset_draft(const CaptureAssetDraft& draft) {
    std::string out;
    JsonObjectWriter object(out);
    serialize_capture_mode(object, "mode", draft.mode);
    object.string("kind", to_text(draft.kind));
    object.string("mimeType", draft.mime_type);
    object.string("originalFilename", draft.original_filename);
    object.string("bytesBase64", draft.bytes_base64);
    object.integer("width", draft.width);
    object.integer("height", draft.height);
    object.close();
    return out;
}

Result<std::vector<CaptureAssetDraftInput>> deserialize_capture_asset_draft_input(const nlohmann::json& value) {
    return json::read_value<std::vector<CaptureAssetDraftInput>>(value);
}

std::string serialize_capture_preferences(const CapturePreferences& preferences) {
    std::string out;
    JsonObjectWriter object(out);
    serialize_capture_mode(object, "defaultMode", preferences.default_mode);
    object.optional_string("lastSpaceId", preferences.last_space_id);
    append_json_array(object.member("pinnedSpaceIds"), preferences.pinned_space_ids,
                      [](const std::optional<std::string>& slot, std::string& text) {
                          if (slot) append_json_string(text, *slot);
                          else append_json_null(text);
                      });
    object.close();
    return out;
}

Result<CapturePreferences> deserialize_capture_preferences(json::JsonReader& reader) {
    return json::read<CapturePreferences>(reader);
}

Result<CapturePreferences> deserialize_capture_preferences(std::string_view text) {
    return json::read_text<CapturePreferences>(text);
}

const json::EnumSpec<CaptureMode>& json_enum_spec(std::type_identity<CaptureMode>) {
    static const json::EnumSpec<CaptureMode> spec{"CaptureMode", {
        {to_text(CaptureMode::Screen), CaptureMode::Screen},
        {to_text(CaptureMode::Area), CaptureMode::Area},
        {to_text(CaptureMode::Window), CaptureMode::Window},
        {to_text(CaptureMode::Paste), CaptureMode::Paste},
        {to_text(CaptureMode::File), CaptureMode::File},
    }};
    return spec;
}

const json::EnumSpec<CaptureAssetKind>& json_enum_spec(std::type_identity<CaptureAssetKind>) {
    static const json::EnumSpec<CaptureAssetKind> spec{"CaptureAssetKind", {
        {to_text(CaptureAssetKind::Image), CaptureAssetKind::Image},
        {to_text(CaptureAssetKind::File), CaptureAssetKind::File},
    }};
    return spec;
}

const json::RecordSpec<CaptureAssetDraftInput>& json_record_spec(std::type_identity<CaptureAssetDraftInput>) {
    using D = CaptureAssetDraftInput;
    static const json::RecordSpec<D> spec{"CaptureAssetDraftInput", {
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
    static const json::RecordSpec<P> spec{"CapturePreferences", {
        json::field("defaultMode", &P::default_mode),
        json::field("lastSpaceId", &P::last_space_id, std::optional<std::string>("space_general")),
        json::field("pinnedSpaceIds", &P::pinned_space_ids, std::vector<std::optional<std::string>>(9)),
    }};
    return spec;
}

}  // namespace marlinde
