#pragma once
// Where attachment files and thumbnails live beside a profile's database, how
// new asset files are named, and the two guards through which every stored
// relative path is joined to the data directory. Nothing here touches the
// file system or the database.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/records/capture.hpp"

namespace marlinde {

class LocalStore;

inline constexpr std::string_view kFileBackedProfileRequired = "asset storage requires a file-backed profile";
inline constexpr std::string_view kAssetAreaPrefix = "assets/items/";
inline constexpr std::string_view kThumbnailAreaPrefix = "cache/assets/items/";

// The parent of the database file ("." when the path has none; the empty
// path for a bare file name).
std::filesystem::path data_directory_of(const std::filesystem::path& database_path);
// Fails with "asset storage requires a file-backed profile" without a database file.
Result<std::filesystem::path> asset_data_directory(const LocalStore& store);
// <data>/assets/items and <data>/cache/assets/items.
std::filesystem::path asset_area(const std::filesystem::path& data_directory);
std::filesystem::path thumbnail_cache_area(const std::filesystem::path& data_directory);

// The longest file name the file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// The longest extension that fits beside an id of this program's making
// ("asset_" and a UUID) in one file name.
inline constexpr std::size_t kMaxAssetExtensionBytes = kMaxFileNameBytes - 1 - (6 + 36);

// Extension of a new asset's file: "png"/"jpg" for images, from the original
// file name (ASCII letters and digits, lowercased) for files; none when empty
// or longer than kMaxAssetExtensionBytes.
std::optional<std::string> asset_file_extension(CaptureAssetKind kind, std::string_view mime_type,
                                                std::string_view original_filename);
// "{asset id}.{extension}", or the id alone.
std::string asset_file_name(std::string_view asset_id, const std::optional<std::string>& extension);
// "assets/items/{item id}/{file name}".
std::string asset_relative_path(std::string_view item_id, std::string_view file_name);

// Refuses absolute paths ("{label} must be relative") and any component that
// is not a plain name ("{label} contains unsafe components"), Windows rules.
Result<std::string> check_relative_path_components(std::string_view relative_path, std::string_view label);
// The absolute path of an asset file; the text must begin with "assets/items/".
Result<std::filesystem::path> check_item_asset_relative_path(const std::filesystem::path& data_directory,
                                                             std::string_view relative_path);
// The absolute path of a thumbnail cache entry; the text must begin with "cache/assets/items/".
Result<std::filesystem::path> check_thumbnail_cache_relative_path(const std::filesystem::path& data_directory,
                                                                  std::string_view relative_path);

// The "/"-joined path of `file_path` below `data_directory`, comparable with
// a stored relative path; none when outside it or not valid UTF-8.
std::optional<std::string> relative_path_text_under_root(const std::filesystem::path& data_directory,
                                                         const std::filesystem::path& file_path);
// "{parent name}/{file name}" with "unknown-parent"/"unknown-file" fallbacks.
std::string describe_path_for_log(const std::filesystem::path& path);

}  // namespace marlinde
