#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace marlinde {

enum class CaptureMode { Screen, Area, Window, Paste, File };
enum class CaptureAssetKind { Image, File };

std::string_view to_text(CaptureMode mode);
std::string_view to_text(CaptureAssetKind kind);
// Exact match; fails with "unknown capture mode: " and the text unchanged.
Result<CaptureMode> deserialize_capture_mode(std::string_view text);

// An attachment prepared but not stored. Read back from the UI with
// `originalFilename` defaulting to the empty text.
struct CaptureAssetDraft {
    CaptureMode mode = CaptureMode::File;
    CaptureAssetKind kind = CaptureAssetKind::File;
    std::string mime_type;
    std::string original_filename;
    std::string bytes_base64;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const CaptureAssetDraft&) const = default;
};
using CaptureAssetDraftInput = CaptureAssetDraft;

struct CapturePreferences {
    CaptureMode default_mode = CaptureMode::Area;
    std::optional<std::string> last_space_id;
    std::vector<std::optional<std::string>> pinned_space_ids;  // slot 1 first

    bool operator==(const CapturePreferences&) const = default;
};

}  // namespace marlinde
