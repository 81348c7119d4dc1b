/*
 * Builds the locations of attachment files and thumbnails from ids and names, and checks stored
 * texts before they become paths. A new file's name goes from the extension to the file name to
 * the relative path, by plain joining. A stored relative path comes back through one of two
 * guards, which share check_under_area and differ only in area and wording. Stored texts are read
 * by Windows rules, while database paths and paths compared with a root are split by POSIX rules.
 */
#include "core/assets/asset_layout.hpp"

#include "core/assets/mime.hpp"
#include "core/assets/path_components.hpp"
#include "core/store.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

// Spelled out as ranges so that the locale has no say and every byte of a non-ASCII letter counts
// as no match.
bool is_ascii_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Both tests are needed: "assets/items/../x" begins with the prefix and still leaves the area, and
// "assets/itemsx/y" has plain components but fails on the slash that ends the prefix. The
// component test runs first, so "C:/data/assets/items/x" is reported as not relative, not as
// outside the area.
Result<std::filesystem::path> check_under_area(const std::filesystem::path& data_directory,
                                               std::string_view relative_path, std::string_view label,
                                               std::string_view prefix, std::string_view outside_message) {
    TRY(check_relative_path_components(relative_path, label));
    if (!relative_path.starts_with(prefix)) return Error(std::string(outside_message));
    // An absolute right-hand side would replace data_directory in this join; the prefix test has
    // ruled that out.
    return data_directory / std::filesystem::path(std::string(relative_path));
}

}  // namespace

std::filesystem::path data_directory_of(const std::filesystem::path& database_path) {
    auto parent = posix_parent(database_path);
    // An empty parent is still a parent and is returned as it is, so joined paths begin directly
    // with "assets/". Only a path with no parent at all, such as "" or "/", takes the fallback.
    return parent ? *parent : std::filesystem::path(".");
}

Result<std::filesystem::path> asset_data_directory(const LocalStore& store) {
    if (!store.database_path()) return Error(std::string(kFileBackedProfileRequired));
    return data_directory_of(*store.database_path());
}

std::filesystem::path asset_area(const std::filesystem::path& data_directory) {
    return data_directory / "assets" / "items";
}

std::filesystem::path thumbnail_cache_area(const std::filesystem::path& data_directory) {
    return data_directory / "cache" / "assets" / "items";
}

// For an image the MIME type alone decides and the name is ignored: "image/png" with
// "whatever.jpg" gives "png". For a file the MIME type is ignored.
std::optional<std::string> asset_file_extension(CaptureAssetKind kind, std::string_view mime_type,
                                                std::string_view original_filename) {
    if (kind == CaptureAssetKind::Image) {
        auto extension = image_file_extension(mime_type);
        if (!extension) return std::nullopt;
        return std::string(*extension);
    }
    auto dot = original_filename.rfind('.');
    // A leading dot marks a name such as ".bashrc", not an extension. "notes." gets past this line
    // and ends as empty below.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string extension;
    for (char c : original_filename.substr(dot + 1)) {
        // Other bytes are skipped and do not end the extension: "scan.r2-final" gives "r2final".
        // The length limit therefore counts only what is kept.
        if (!is_ascii_alphanumeric(c)) continue;
        extension.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    // Too long to stand beside an asset id in one file name: none, so that a
    // file of any name gets a record that every device can place.
    if (extension.empty() || extension.size() > kMaxAssetExtensionBytes) return std::nullopt;
    return extension;
}

std::string asset_file_name(std::string_view asset_id, const std::optional<std::string>& extension) {
    std::string name(asset_id);
    if (extension) name += "." + *extension;
    return name;
}

std::string asset_relative_path(std::string_view item_id, std::string_view file_name) {
    std::string path(kAssetAreaPrefix);
    path += item_id;
    path += '/';
    path += file_name;
    return path;
}

// Empty text has no components and passes here; the prefix test in check_under_area is what
// refuses it. The text is returned unchanged, so a doubled slash stays in it.
Result<std::string> check_relative_path_components(std::string_view relative_path, std::string_view label) {
    auto parsed = parse_windows_path(relative_path);
    if (parsed.absolute) return Error(std::string(label) + " must be relative");
    for (const auto& component : parsed.components)
        if (component.kind != ComponentKind::Normal) return Error(std::string(label) + " contains unsafe components");
    return std::string(relative_path);
}

Result<std::filesystem::path> check_item_asset_relative_path(const std::filesystem::path& data_directory,
                                                             std::string_view relative_path) {
    return check_under_area(data_directory, relative_path, "asset path", kAssetAreaPrefix,
                            "asset path must stay under assets/items");
}

Result<std::filesystem::path> check_thumbnail_cache_relative_path(const std::filesystem::path& data_directory,
                                                                  std::string_view relative_path) {
    return check_under_area(data_directory, relative_path, "cache path", kThumbnailAreaPrefix,
                            "cache path must stay under cache/assets/items");
}

// Whole components are compared, so "/d/a" is no root of "/d/ab/x" though the text matches. A path
// equal to the root gives an empty string, not none.
std::optional<std::string> relative_path_text_under_root(const std::filesystem::path& data_directory,
                                                         const std::filesystem::path& file_path) {
    auto root = posix_components(data_directory.native());
    auto file = posix_components(file_path.native());
    if (file.size() < root.size()) return std::nullopt;
    for (std::size_t i = 0; i < root.size(); ++i)
        if (root[i] != file[i]) return std::nullopt;
    std::string joined;
    for (std::size_t i = root.size(); i < file.size(); ++i) {
        // One unfit component voids the whole result, because leaving it out could yield the text
        // of a different file.
        if (file[i].kind != ComponentKind::Normal || !is_valid_utf8(file[i].text)) return std::nullopt;
        if (!joined.empty()) joined += '/';
        joined += file[i].text;
    }
    return joined;
}

// Each half falls back by itself: an unreadable parent name still leaves the file name in the
// label.
std::string describe_path_for_log(const std::filesystem::path& path) {
    std::string parent_name = "unknown-parent";
    if (auto parent = posix_parent(path))
        if (auto name = posix_file_name(*parent); name && is_valid_utf8(*name)) parent_name = *name;
    std::string file_name = "unknown-file";
    if (auto name = posix_file_name(path); name && is_valid_utf8(*name)) file_name = *name;
    return parent_name + "/" + file_name;
}

}  // namespace marlinde
