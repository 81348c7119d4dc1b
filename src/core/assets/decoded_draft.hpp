#pragma once
// An attachment draft with its Base64 content decoded: the form in which the
// store's capture and attach operations receive attachments.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/assets/bytes.hpp"
#include "core/error.hpp"
#include "core/records/capture.hpp"

namespace marlinde {

struct DecodedCaptureAssetDraft {
    std::string original_filename;
    CaptureMode mode = CaptureMode::File;
    CaptureAssetKind kind = CaptureAssetKind::File;
    std::string mime_type;
    Bytes bytes;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const DecodedCaptureAssetDraft&) const = default;
};

// Decodes `bytesBase64` strictly; failure: "decode capture asset bytes: " and
// the decoder's text. The other fields move over unchanged.
Result<DecodedCaptureAssetDraft> decode_capture_asset_draft_input(CaptureAssetDraftInput input);
// The draft with the bytes as padded standard Base64; cannot fail.
CaptureAssetDraft encode_capture_asset_draft(DecodedCaptureAssetDraft draft);

}  // namespace marlinde
