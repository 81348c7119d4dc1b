#pragma once
#include <string>
#include <string_view>

namespace marlinde {

// The MIME type named by a file name's extension (ASCII case-insensitive);
// "application/octet-stream" for any other, empty or missing extension.
std::string mime_type_for_file_name(std::string_view file_name);

}  // namespace marlinde
