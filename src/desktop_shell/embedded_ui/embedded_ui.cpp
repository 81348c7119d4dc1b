/*
 * Answers a request path with a file from a table of zstd-compressed web UI files. The path loses
 * its query and fragment and is looked up by binary search; the entry found is unpacked into a
 * fresh string and given a MIME type by its extension. A path not in the table is a successful
 * empty result, while an error means that the stored bytes did not unpack as the table says.
 */
#include "desktop_shell/embedded_ui/embedded_ui.hpp"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "desktop_shell/embedded_ui/embedded_ui_table.hpp"

namespace marlinde::desktop_shell {

const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> files, std::string_view path) {
    // The search needs the table sorted by path in byte order. lower_bound gives the first entry
    // not below `path`, which may be a different one, hence the equality check.
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const EmbeddedFile& file, std::string_view wanted) { return file.path < wanted; });
    return it != files.end() && it->path == path ? &*it : nullptr;
}

std::string_view mime_type_for_path(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // Only the last segment counts, so the dot in "/assets.d/noext" yields no extension. Case
    // matters: ".HTML" matches nothing.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        auto extension = name.substr(dot);
        for (const auto& [suffix, type] : types) {
            if (suffix == extension) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

std::string_view embedded_request_path(std::string_view request_path) {
    auto end = request_path.find_first_of("?#");
    auto path = request_path.substr(0, end);
    if (path.empty() || path == "/") {
        return "/index.html";
    }
    return path;
}

Result<std::optional<EmbeddedUiAsset>> find_embedded_ui_asset(std::span<const EmbeddedFile> files,
                                                              std::string_view request_path) {
    auto path = embedded_request_path(request_path);
    const EmbeddedFile* file = find_embedded_file(files, path);
    if (file == nullptr) {
        return std::optional<EmbeddedUiAsset>{};
    }
    std::string bytes(file->unpacked_size, '\0');
    std::size_t written = ZSTD_decompress(bytes.data(), bytes.size(), file->packed, file->packed_size);
    if (ZSTD_isError(written)) {
        return Error(fmt::format("unpack embedded web UI file {}", path), Error(ZSTD_getErrorName(written)));
    }
    // Fewer bytes than promised is no error to zstd: a frame that holds 22 bytes unpacks into a
    // 40-byte buffer without one, so the size is compared here.
    if (written != file->unpacked_size) {
        return Error(fmt::format("unpack embedded web UI file {}", path),
                     Error(fmt::format("unpacked {} bytes, expected {}", written, file->unpacked_size)));
    }
    return std::optional<EmbeddedUiAsset>{
        EmbeddedUiAsset{std::string(path), std::string(mime_type_for_path(path)), std::move(bytes)}};
}

Result<std::optional<EmbeddedUiAsset>> find_embedded_ui_asset(std::string_view request_path) {
    return find_embedded_ui_asset(embedded_ui_files(), request_path);
}

}  // namespace marlinde::desktop_shell
