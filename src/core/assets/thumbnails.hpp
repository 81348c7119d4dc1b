#pragma once
// The thumbnail cache: where an asset's thumbnail lives, when a cached file
// may be served again, how a thumbnail is rendered, and how it is stored.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/assets/bytes.hpp"
#include "core/assets/image_codec.hpp"
#include "core/error.hpp"
#include "core/records/item_asset.hpp"

namespace marlinde {

inline constexpr std::uint32_t kThumbnailEdge = 320;

// "cache/assets/items/{item}/{asset}/thumb_v1_320_{sha256}.{png|jpg}"; other
// MIME types fail with "unsupported capture asset mime type: {}".
Result<std::string> item_asset_thumbnail_relative_path(const ItemAsset& asset);

// The longer side scaled to 320 when above it (each side at least 1).
ImageSize thumbnail_target_size(std::uint32_t width, std::uint32_t height);

// A regular file (not a link) whose header reads, both sides in 1..320.
bool is_reusable_thumbnail(const std::filesystem::path& cache_path, ImageFormat format);

// Decodes `source` (format from its bytes), scales it and encodes it by
// `mime_type`: RGBA PNG for "image/png", RGB JPEG for "image/jpeg".
Result<Bytes> render_item_asset_thumbnail(ByteView source, std::string_view mime_type);

// Temporary file beside `destination`, then one rename. A failed rename still
// succeeds when a regular file already stands at `destination`.
Result<void> write_thumbnail_cache_file(const std::filesystem::path& destination, ByteView bytes);

}  // namespace marlinde
