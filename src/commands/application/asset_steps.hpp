#pragma once
// The capture-draft and attachment steps shared by the desktop commands:
// drafts from a paste, captures and attachments through the store, and the
// paths of attachment files and thumbnails as text. Failures are the
// outermost message of the store's error, or the step's own text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/capture.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde::application {

// Decodes the Base64 strictly ("decode capture asset bytes: " and the fault)
// and encodes it again; the size, the type and the image are checked only
// when the draft is stored.
Result<CaptureAssetDraft> execute_prepare_capture_asset_from_paste(std::string_view bytes_base64,
                                                                   std::string_view mime_type, std::int64_t width,
                                                                   std::int64_t height);

// The queue id first (the drafts are not looked at for a bad one), then the
// drafts in order (the first fault ends the step), then the store.
Result<ConsumableItem> execute_capture_item_with_assets(LocalStore& store, std::string_view body,
                                                        std::optional<std::string_view> queue_id,
                                                        std::optional<std::string_view> space_id,
                                                        std::string_view source,
                                                        std::vector<CaptureAssetDraftInput> drafts);
// An empty list fails with "no files were selected to attach" before anything else.
Result<ConsumableItem> execute_attach_assets_to_item(LocalStore& store, std::string_view item_id,
                                                     std::vector<CaptureAssetDraftInput> drafts);
Result<ConsumableItem> execute_detach_item_asset(LocalStore& store, std::string_view item_id,
                                                 std::string_view asset_id);
// The absolute path of a registered attachment file; the file is not looked at.
Result<std::string> execute_resolve_item_asset_path(LocalStore& store, std::string_view relative_path);
// The absolute path of an image attachment's thumbnail, made when missing.
Result<std::string> execute_resolve_item_asset_thumbnail_path(LocalStore& store, std::string_view asset_id);

// A path as UTF-8 text, each ill-formed sequence as U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace marlinde::application
