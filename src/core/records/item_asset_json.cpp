#include "core/records/item_asset_json.hpp"

#include "core/records/capture_json.hpp"

namespace marlinde {

void serialize_item_assets(const std::vector<ItemAsset>& assets, JsonObjectWriter& item) {
    append_json_array(item.member("assets"), assets, [](const ItemAsset& asset, std::string& out) {
        JsonObjectWriter object(out);
        object.string("id", asset.id);
        object.string("itemId", asset.item_id);
        object.string("kind", asset.kind);
        serialize_capture_mode(object, "captureMode", asset.capture_mode);
        object.string("mimeType", asset.mime_type);
        object.string("filename", asset.filename);
        object.string("relativePath", asset.relative_path);
        object.integer("sizeBytes", asset.size_bytes);
        object.string("sha256", asset.sha256);
        object.integer("width", asset.width);
        object.integer("height", asset.height);
        object.string("createdAt", asset.created_at);
        object.close();
    });
}

nlohmann::json item_asset_to_json_value(const ItemAsset& asset) {
    nlohmann::json value = nlohmann::json::object();
    value["id"] = asset.id;
    value["itemId"] = asset.item_id;
    value["kind"] = asset.kind;
    value["captureMode"] = std::string(to_text(asset.capture_mode));
    value["mimeType"] = asset.mime_type;
    value["filename"] = asset.filename;
    value["relativePath"] = asset.relative_path;
    value["sizeBytes"] = asset.size_bytes;
    value["sha256"] = asset.sha256;
    value["width"] = asset.width;
    value["height"] = asset.height;
    value["createdAt"] = asset.created_at;
    return value;
}

nlohmann::json item_assets_to_json_value(const std::vector<ItemAsset>& assets) {
    nlohmann::json value = nlohmann::json::array();
    for (const ItemAsset& asset : assets) value.push_back(item_asset_to_json_value(asset));
    return value;
}

nlohmann::json json_string_value(std::string_view text) { return nlohmann::json(std::string(text)); }

Result<std::vector<ItemAsset>> deserialize_item_asset(json::JsonReader& reader) {
    return json::read<std::vector<ItemAsset>>(reader);
}

Result<std::vector<ItemAsset>> deserialize_item_asset(std::string_view text) {
    return json::read_text<std::vector<ItemAsset>>(text);
}

Result<std::vector<ItemAsset>> deserialize_item_asset_value(const nlohmann::json& value) {
    return json::read_value<std::vector<ItemAsset>>(value);
}

const json::RecordSpec<ItemAsset>& json_record_spec(std::type_identity<ItemAsset>) {
    using A = ItemAsset;
    static const json::RecordSpec<A> spec{"ItemAsset", {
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
