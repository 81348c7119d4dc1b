#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/records/capture.hpp"

namespace marlinde {

// One attachment of an item, stored as a file under the profile's data directory.
struct ItemAsset {
    std::string id;
    std::string item_id;
    std::string kind;  // "image" or "file" as the store creates them; kept as free text
    CaptureMode capture_mode = CaptureMode::File;
    std::string mime_type;
    std::string filename;
    std::string relative_path;  // "assets/items/<item id>/<file name>"
    std::int64_t size_bytes = 0;
    std::string sha256;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string created_at;

    bool operator==(const ItemAsset&) const = default;
};

}  // namespace marlinde
