/*
 * Checks decoded attachment drafts and builds the asset record for each one that passes. Size
 * limits come first, then the rules for its kind: a usable name for files, and for images bytes
 * that really decode to the declared type and dimensions. The record, with its id, file name, path
 * and hash, is made only after that, and nothing is written to disk here.
 */
#include "core/assets/draft_checks.hpp"

#include <fmt/format.h>

#include "core/assets/asset_layout.hpp"
#include "core/assets/asset_record_form.hpp"
#include "core/assets/image_codec.hpp"
#include "core/assets/path_components.hpp"
#include "core/assets/sha256.hpp"
#include "core/ids.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

Result<void> check_file_draft(const DecodedCaptureAssetDraft& draft) {
    // The trimmed name serves the checks alone; the record takes the name as it was given.
    auto trimmed = trim_white_space(draft.original_filename);
    if (trimmed.empty()) return Error("file attachment requires a filename");
    if (!is_single_file_name(trimmed)) return Error("file attachment filename must not contain path separators");
    return ok();
}

Result<void> check_image_draft(const DecodedCaptureAssetDraft& draft) {
    if (draft.width <= 0 || draft.height <= 0) return Error("capture asset dimensions must be positive");
    ImageFormat declared;
    if (draft.mime_type == "image/png")
        declared = ImageFormat::Png;
    else if (draft.mime_type == "image/jpeg")
        declared = ImageFormat::Jpeg;
    else
        return Error("unsupported capture asset mime type: " + draft.mime_type);

    // The format is read from the bytes, so a JPEG declared as "image/png" is refused before any
    // decoding.
    auto found = identify_image_format(draft.bytes);
    if (!found) return Error("identify capture asset image", unrecognised_image_format());
    if (*found != declared) return Error("capture asset bytes do not match declared mime type");

    // A full decode, since a matching format alone does not show that the rest of the data is
    // intact; it also gives the real dimensions.
    auto image = declared == ImageFormat::Png ? decode_png(draft.bytes) : decode_jpeg(draft.bytes);
    if (!image) return Error("decode capture asset image", std::move(image).error());
    // Compared in 64 bits, so a declared width of 4'294'967'297 is not cut down to 1 and accepted.
    if (std::int64_t{image->width} != draft.width || std::int64_t{image->height} != draft.height)
        return Error("capture asset dimensions do not match image bytes");
    return ok();
}

}  // namespace

Result<ItemAsset> validate_capture_asset_draft(std::string_view item_id, std::string_view created_at,
                                               const DecodedCaptureAssetDraft& draft) {
    if (draft.bytes.empty()) return Error("capture asset cannot be empty");
    // The limit itself is allowed: 26'214'400 bytes pass, one more is refused. Testing it here
    // keeps oversized data away from the image decoders.
    if (draft.bytes.size() > kAttachmentSizeLimit) return Error("capture asset exceeds 25 MiB limit");
    if (draft.kind == CaptureAssetKind::File)
        TRY(check_file_draft(draft));
    else
        TRY(check_image_draft(draft));

    ItemAsset asset;
    // Made before the names, because both the file name and the relative path are built from it.
    asset.id = make_id("asset");
    asset.item_id = std::string(item_id);
    asset.kind = std::string(to_text(draft.kind));
    asset.capture_mode = draft.mode;
    asset.mime_type = draft.mime_type;
    std::string file_name =
        asset_file_name(asset.id, asset_file_extension(draft.kind, draft.mime_type, draft.original_filename));
    // Images show the generated name and files their original one; the path below uses the
    // generated name for both.
    asset.filename = draft.kind == CaptureAssetKind::Image ? file_name : draft.original_filename;
    asset.relative_path = asset_relative_path(item_id, file_name);
    asset.size_bytes = static_cast<std::int64_t>(draft.bytes.size());
    asset.sha256 = sha256_hex(draft.bytes);
    asset.width = draft.width;
    asset.height = draft.height;
    asset.created_at = std::string(created_at);
    return asset;
}

Result<std::vector<ItemAsset>> prepare_capture_assets(std::string_view item_id,
                                                      const std::vector<DecodedCaptureAssetDraft>& drafts,
                                                      std::string_view created_at) {
    // Every device takes in a change of at most this many: one more would be
    // refused by all the others.
    if (drafts.size() > kMaxAttachmentsPerChange)
        return Error(fmt::format("at most {} attachments can be added at once", kMaxAttachmentsPerChange));
    std::vector<ItemAsset> records;
    records.reserve(drafts.size());
    // A refusal returns at once and drops the records built so far, so the caller gets all of them
    // or none.
    for (const auto& draft : drafts) records.push_back(TRY(validate_capture_asset_draft(item_id, created_at, draft)));
    return records;
}

}  // namespace marlinde
