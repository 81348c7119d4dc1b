#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace marlinde {

// The MIME type named by a file name's extension (ASCII case-insensitive);
// "application/octet-stream" for any other, empty or missing extension.
std::string mime_type_for_file_name(std::string_view file_name);

// The file extension of an image attachment of that MIME type, without the
// dot: "png" for "image/png", "jpg" for "image/jpeg"; nothing for any other
// type (images are stored as PNG or JPEG only).
std::optional<std::string_view> image_file_extension(std::string_view mime_type);

}  // namespace marlinde
