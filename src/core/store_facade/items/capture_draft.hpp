#pragma once
// An attachment draft as the store's capture receives it: the UI's draft with
// its Base64 bytes already decoded by the command layer.
#include <cstdint>
#include <string>
#include <vector>

#include "core/records/capture.hpp"

namespace marlinde {

struct DecodedCaptureAssetDraft {
    std::string original_filename;  // may be blank
    CaptureMode mode = CaptureMode::File;
    CaptureAssetKind kind = CaptureAssetKind::File;
    std::string mime_type;
    std::vector<std::uint8_t> bytes;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

}  // namespace marlinde
