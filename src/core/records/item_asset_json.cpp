/*
 * Describes an item asset to the JSON layer and offers it as a generic value, with readers for
 * lists of assets. Reading and writing both go through the one description at the end, which finds
 * the capture mode's texts through the included capture header. The readers differ in their
 * source: a position in a larger text, a whole text, or a value that is already parsed.
 */
#include "core/records/item_asset_json.hpp"

#include "core/records/capture_json.hpp"  // the capture mode's texts

namespace marlinde {

nlohmann::json item_asset_to_json_value(const ItemAsset& asset) { return json::to_value(asset); }

nlohmann::json item_assets_to_json_value(const std::vector<ItemAsset>& assets) { return json::to_value(assets); }

// Makes a JSON string holding the text; the text isn't parsed as JSON.
nlohmann::json json_string_value(std::string_view text) { return nlohmann::json(std::string(text)); }

Result<std::vector<ItemAsset>> deserialize_item_asset(json::JsonReader& reader) {
    return json::read<std::vector<ItemAsset>>(reader);
}

Result<std::vector<ItemAsset>> deserialize_item_asset(std::string_view text) {
    return json::read_text<std::vector<ItemAsset>>(text);
}

// Its own name keeps a string literal from being ambiguous, since a literal converts to both
// std::string_view and nlohmann::json.
Result<std::vector<ItemAsset>> deserialize_item_asset_value(const nlohmann::json& value) {
    return json::read_value<std::vector<ItemAsset>>(value);
}

const json::RecordSpec<ItemAsset>& json_record_spec(std::type_identity<ItemAsset>) {
    using A = ItemAsset;
    // No field has a default, so all twelve are required. `kind` is plain text and takes unknown
    // words, while `captureMode` must be one of the known modes.
    static const json::RecordSpec<A> spec{"ItemAsset",
                                          {
                                              json::field("id", &A::id),
                                              json::field("itemId", &A::item_id),
                                              json::field("kind", &A::kind),
                                              json::field("captureMode", &A::capture_mode),
                                              json::field("mimeType", &A::mime_type),
                                              json::field("filename", &A::filename),
                                              json::field("relativePath", &A::relative_path),
                                              json::field("sizeBytes", &A::size_bytes),
                                              json::field("sha256", &A::sha256),
                                              json::field("width", &A::width),
                                              json::field("height", &A::height),
                                              json::field("createdAt", &A::created_at),
                                          }};
    return spec;
}

}  // namespace marlinde
