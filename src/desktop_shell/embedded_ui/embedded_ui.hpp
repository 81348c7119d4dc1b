#pragma once
// The built web UI inside the program: what the shell serves under its own
// scheme, by request path.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::desktop_shell {

struct EmbeddedFile;

struct EmbeddedUiAsset {
    std::string path;       // the table path that answered
    std::string mime_type;  // with "; charset=utf-8" for text
    std::string bytes;      // unpacked
};

// The MIME type the shell answers with for a file of the web UI.
std::string_view mime_type_for_path(std::string_view path);

// The table path a request path stands for: the query and fragment dropped,
// "" and "/" meaning "/index.html". Nothing is decoded or normalised: a path
// that is not exactly one of the table's is not found.
std::string_view embedded_request_path(std::string_view request_path);

// The asset for a request path; none when the table has no such file; an
// error when its stored bytes cannot be unpacked.
Result<std::optional<EmbeddedUiAsset>> find_embedded_ui_asset(std::string_view request_path);
Result<std::optional<EmbeddedUiAsset>> find_embedded_ui_asset(std::span<const EmbeddedFile> files,
                                                              std::string_view request_path);

}  // namespace marlinde::desktop_shell
