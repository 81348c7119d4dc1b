/*
 * Turns a file name into a MIME type through a fixed table of extensions, and turns the two stored
 * image types back into an extension. The name is first cut down to its last path component.
 * Whatever fails on the way gives the general binary type, not an error.
 */
#include "core/assets/mime.hpp"

#include <array>
#include <utility>

#include "core/assets/path_components.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

constexpr std::string_view kDefaultMimeType = "application/octet-stream";

// Keys must be lowercase, because the lookup lowercases the extension and then compares exactly.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kMimeTypes{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"md", "text/markdown"},
    {"csv", "text/csv"},
    {"json", "application/json"},
    {"zip", "application/zip"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
}};

}  // namespace

std::string mime_type_for_file_name(std::string_view file_name) {
    auto name = posix_file_name(std::filesystem::path(std::string(file_name)));
    // Names such as "/" or "a/.." have no final file name.
    if (!name) return std::string(kDefaultMimeType);
    auto dot = name->rfind('.');
    // A leading dot alone marks a hidden file, so ".png" has no extension. The last dot counts:
    // "a.tar.gz" is looked up as "gz", which the table lacks.
    if (dot == std::string::npos || dot == 0) return std::string(kDefaultMimeType);
    std::string extension = name->substr(dot + 1);
    if (!is_valid_utf8(extension)) return std::string(kDefaultMimeType);
    extension = to_lower_ascii(extension);
    for (const auto& [known, mime] : kMimeTypes)
        if (known == extension) return std::string(mime);
    return std::string(kDefaultMimeType);
}

std::optional<std::string_view> image_file_extension(std::string_view mime_type) {
    if (mime_type == "image/png") return "png";
    if (mime_type == "image/jpeg") return "jpg";
    return std::nullopt;
}

}  // namespace marlinde
