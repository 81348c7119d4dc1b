#pragma once
// Test support: the bytes of a small file that passes for an AppImage.
#include <string>
#include <string_view>

namespace marlinde::testing {

// An ELF identification whose padding carries the AppImage type-2 mark, then `body`.
inline std::string appimage_bytes(std::string_view body) {
    std::string bytes(
        "\x7f"
        "ELF\x02\x01\x01\x00"
        "AI\x02\x00\x00\x00\x00\x00",
        16);
    return bytes + std::string(body);
}

}  // namespace marlinde::testing
