#pragma once
// The table of the web UI files built into the program: each file's path under
// the page's origin and its bytes, zstd-compressed. The table is generated at
// build time from the built web UI (cmake/embed_web.cmake), sorted by path.

#include <cstddef>
#include <span>
#include <string_view>

namespace marlinde::desktop_shell {

struct EmbeddedFile {
    std::string_view path;        // "/index.html", "/assets/index-....js"
    const unsigned char* packed;  // zstd frame
    std::size_t packed_size;
    std::size_t unpacked_size;
};

// The generated table of this build.
std::span<const EmbeddedFile> embedded_ui_files();

// The entry of `path` in a table sorted by path, or null.
const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> files, std::string_view path);

}  // namespace marlinde::desktop_shell
