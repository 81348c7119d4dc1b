/*
 * Converts attachment drafts between their Base64 form and raw bytes, carrying the other fields
 * across. Since the decoder takes only canonical text, encoding a decoded draft gives back the
 * same Base64.
 */
#include "core/assets/decoded_draft.hpp"

#include "core/assets/base64.hpp"

namespace marlinde {

Result<DecodedCaptureAssetDraft> decode_capture_asset_draft_input(CaptureAssetDraftInput input) {
    auto bytes = decode_base64_strict(input.bytes_base64);
    // Checked before any field is moved, so a refused input never yields a partly filled draft.
    if (!bytes) return Error("decode capture asset bytes: " + bytes.error().message());
    DecodedCaptureAssetDraft draft;
    draft.original_filename = std::move(input.original_filename);
    draft.mode = input.mode;
    draft.kind = input.kind;
    draft.mime_type = std::move(input.mime_type);
    // Moved because attachments can be megabytes long.
    draft.bytes = std::move(*bytes);
    draft.width = input.width;
    draft.height = input.height;
    return draft;
}

CaptureAssetDraft encode_capture_asset_draft(DecodedCaptureAssetDraft draft) {
    CaptureAssetDraft out;
    out.mode = draft.mode;
    out.kind = draft.kind;
    out.mime_type = std::move(draft.mime_type);
    out.original_filename = std::move(draft.original_filename);
    out.bytes_base64 = encode_base64(draft.bytes);
    out.width = draft.width;
    out.height = draft.height;
    return out;
}

}  // namespace marlinde
