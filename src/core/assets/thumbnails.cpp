/*
 * Names, checks, renders and stores cached thumbnails of image assets. The functions share no
 * state: a caller can derive the relative path, test whether the file there is reusable, and
 * otherwise render new bytes and write them. The size rule used for rendering keeps both sides
 * within the range that the reuse check accepts.
 */
#include "core/assets/thumbnails.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/assets/asset_layout.hpp"
#include "core/assets/file_io.hpp"
#include "core/assets/mime.hpp"
#include "core/assets/path_components.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/private_files.hpp"

namespace marlinde {
namespace {}  // namespace

// The asset's sha256 and the edge length are part of the name, so a change in either leads to a
// different file instead of a stale one.
Result<std::string> item_asset_thumbnail_relative_path(const ItemAsset& asset) {
    auto extension = image_file_extension(asset.mime_type);
    if (!extension) return Error("unsupported capture asset mime type: " + asset.mime_type);
    return fmt::format("{}{}/{}/thumb_v1_{}_{}.{}", kThumbnailAreaPrefix, asset.item_id, asset.id, kThumbnailEdge,
                       asset.sha256, *extension);
}

ImageSize thumbnail_target_size(std::uint32_t width, std::uint32_t height) {
    std::uint64_t longer = std::max(width, height);
    // Small images are never enlarged. This also returns early for 0 x 0, so the division below
    // cannot be by zero.
    if (longer <= kThumbnailEdge) return {width, height};
    auto scale = [&](std::uint32_t side) {
        // Division rounds down and the maximum lifts 0 to 1: for 1000 x 10 the short side is 10 *
        // 320 / 1000 = 3, for 10000 x 10 it would be 0 and becomes 1. The product is 64-bit
        // because a large side times 320 can exceed 32 bits.
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::uint64_t{side} * kThumbnailEdge / longer));
    };
    return {scale(width), scale(height)};
}

bool is_reusable_thumbnail(const std::filesystem::path& cache_path, ImageFormat format) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link fails the regular-file test even when its
    // target is a good thumbnail.
    if (::lstat(cache_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    auto size = read_image_file_header(cache_path, format);
    if (!size) return false;
    auto in_range = [](std::uint32_t side) { return side >= 1 && side <= kThumbnailEdge; };
    return in_range(size->width) && in_range(size->height);
}

Result<Bytes> render_item_asset_thumbnail(ByteView source, std::string_view mime_type) {
    auto decoded = decode_image(source);
    if (!decoded) return Error("decode item asset thumbnail source", std::move(decoded).error());
    if (decoded->width == 0 || decoded->height == 0) return Error("item asset thumbnail source has invalid dimensions");
    auto target = thumbnail_target_size(decoded->width, decoded->height);
    // An image that already fits is moved, not resampled; `decoded` must not be used after this.
    Image scaled = target.width == decoded->width && target.height == decoded->height
                       ? std::move(*decoded)
                       : resize_lanczos3(*decoded, target.width, target.height);
    // The type is compared only after decoding and scaling, so an undecodable source is reported
    // before an unsupported type.
    if (mime_type == "image/png")
        return context(encode_png_rgba8(to_rgba8(scaled)), "encode item asset thumbnail as PNG");
    if (mime_type == "image/jpeg")
        return context(encode_jpeg_rgb8(to_rgb8(scaled)), "encode item asset thumbnail as JPEG");
    return Error("unsupported capture asset mime type: " + std::string(mime_type));
}

Result<void> write_thumbnail_cache_file(const std::filesystem::path& destination, ByteView bytes) {
    auto parent = posix_parent(destination);
    if (!parent) return Error("thumbnail cache path has no parent");
    TRY(context(create_private_directories(*parent),
                [&] { return "create thumbnail cache directory label=" + describe_path_for_log(*parent); }));
    // The temporary file shares the destination's directory, so the rename stays within one
    // directory and readers do not see a half-written thumbnail under the final name.
    auto temp_path = temporary_sibling(destination, "thumbnail");
    if (auto written = write_private_file(temp_path, bytes); !written) {
        // A failed write may leave a partial file, which is removed before the error is returned.
        remove_file_quietly(temp_path);
        return Error("write thumbnail cache temp label=" + describe_path_for_log(temp_path),
                     std::move(written).error());
    }
    auto renamed = rename_replacing(temp_path, destination);
    if (renamed) return ok();
    remove_file_quietly(temp_path);
    // Another request may have installed the same thumbnail meanwhile.
    struct stat info {};
    // Only a regular file counts as success; a directory or a link at the destination lets the
    // rename error through.
    if (::lstat(destination.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        log_message(LogLevel::Debug, kAssetsLogTarget,
                    "thumbnail cache destination already exists label=" + describe_path_for_log(destination));
        return ok();
    }
    return Error("install thumbnail cache label=" + describe_path_for_log(destination), std::move(renamed).error());
}

}  // namespace marlinde
