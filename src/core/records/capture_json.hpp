#pragma once
// JSON forms of the capture mode, capture drafts and capture preferences.
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json/record_description.hpp"
#include "core/records/capture.hpp"

namespace marlinde {

std::string serialize_capture_asset_draft(const CaptureAssetDraft& draft);
// The `assets` argument of the capture commands: a JSON array of drafts.
Result<std::vector<CaptureAssetDraftInput>> deserialize_capture_asset_draft_input(const nlohmann::json& value);

std::string serialize_capture_preferences(const CapturePreferences& preferences);
Result<CapturePreferences> deserialize_capture_preferences(json::JsonReader& reader);
// Stored text: a whole JSON document.
Result<CapturePreferences> deserialize_capture_preferences(std::string_view text);
// A parsed value. A template so that texts never convert to a JSON value here.
template <std::same_as<nlohmann::json> Value>
Result<CapturePreferences> deserialize_capture_preferences(const Value& value) {
    return json::read_value<CapturePreferences>(value);
}

const json::EnumSpec<CaptureMode>& json_enum_spec(std::type_identity<CaptureMode>);
const json::EnumSpec<CaptureAssetKind>& json_enum_spec(std::type_identity<CaptureAssetKind>);
const json::RecordSpec<CaptureAssetDraftInput>& json_record_spec(std::type_identity<CaptureAssetDraftInput>);
const json::RecordSpec<CapturePreferences>& json_record_spec(std::type_identity<CapturePreferences>);

}  // namespace marlinde
