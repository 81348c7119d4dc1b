/*
 * Connects the desktop commands' text arguments to the store: ids and Base64 drafts are decoded
 * here, then a single store call does the work. Decoding is complete before the store is called,
 * so a malformed draft leaves no partly stored item. Store errors pass through as_text_error,
 * while the step's own errors go back as they are. Paths leave as UTF-8 text.
 */
#include "commands/application/asset_steps.hpp"

#include "commands/application/step_result.hpp"
#include "core/assets/decoded_draft.hpp"
#include "core/json/utf8.hpp"
#include "core/store_facade/items/attach.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/detach.hpp"
#include "core/store_facade/open_assets/asset_access.hpp"
#include "core/store_facade/open_assets/item_asset_thumbnails.hpp"

namespace marlinde::application {
namespace {

// Takes the drafts by value so that each can be moved into its decoder without copying its Base64
// text. TRY returns at the first fault, and the drafts decoded so far are dropped.
Result<std::vector<DecodedCaptureAssetDraft>> decode_drafts(std::vector<CaptureAssetDraftInput> drafts) {
    std::vector<DecodedCaptureAssetDraft> decoded;
    decoded.reserve(drafts.size());
    for (auto& draft : drafts) decoded.push_back(TRY(decode_capture_asset_draft_input(std::move(draft))));
    return decoded;
}

}  // namespace

// Mode and kind are fixed to a pasted image; only the type, the size and the bytes come from the
// caller. The round trip through the decoder makes bad Base64 fail here and not first at storing.
Result<CaptureAssetDraft> execute_prepare_capture_asset_from_paste(std::string_view bytes_base64,
                                                                   std::string_view mime_type, std::int64_t width,
                                                                   std::int64_t height) {
    CaptureAssetDraftInput input{CaptureMode::Paste,
                                 CaptureAssetKind::Image,
                                 std::string(mime_type),
                                 {},
                                 std::string(bytes_base64),
                                 width,
                                 height};
    auto decoded = TRY(decode_capture_asset_draft_input(std::move(input)));
    return encode_capture_asset_draft(std::move(decoded));
}

Result<ConsumableItem> execute_capture_item_with_assets(LocalStore& store, std::string_view body,
                                                        std::optional<std::string_view> queue_id,
                                                        std::optional<std::string_view> space_id,
                                                        std::string_view source,
                                                        std::vector<CaptureAssetDraftInput> drafts) {
    auto queue = TRY(parse_optional_queue_id(queue_id));
    auto decoded = TRY(decode_drafts(std::move(drafts)));
    return as_text_error(capture_item_in_store(store, body, queue, space_id, source, decoded));
}

Result<ConsumableItem> execute_attach_assets_to_item(LocalStore& store, std::string_view item_id,
                                                     std::vector<CaptureAssetDraftInput> drafts) {
    // Tested before decoding and before the store, so an empty selection is reported even when the
    // item id is wrong.
    if (drafts.empty()) return Error("no files were selected to attach");
    auto decoded = TRY(decode_drafts(std::move(drafts)));
    return as_text_error(attach_assets_in_store(store, item_id, decoded));
}

Result<ConsumableItem> execute_detach_item_asset(LocalStore& store, std::string_view item_id,
                                                 std::string_view asset_id) {
    return as_text_error(detach_asset_in_store(store, item_id, asset_id));
}

Result<std::string> execute_resolve_item_asset_path(LocalStore& store, std::string_view relative_path) {
    auto path = TRY(as_text_error(check_registered_item_asset_path(store, relative_path)));
    return path_to_text(path);
}

Result<std::string> execute_resolve_item_asset_thumbnail_path(LocalStore& store, std::string_view asset_id) {
    auto path = TRY(as_text_error(resolve_item_asset_thumbnail(store, asset_id)));
    return path_to_text(path);
}

// Copies valid sequences unchanged and replaces the others, so the text may differ from the real
// file name and then no longer opens the file. The loop relies on each step having a length of at
// least 1.
std::string path_to_text(const std::filesystem::path& path) {
    const std::string& native = path.native();
    std::string out;
    out.reserve(native.size());
    for (std::size_t at = 0; at < native.size();) {
        auto step = json::utf8_step(native, at);
        if (step.valid)
            out.append(native, at, step.length);
        else
            out += "\xEF\xBF\xBD";
        at += step.length;
    }
    return out;
}

}  // namespace marlinde::application
