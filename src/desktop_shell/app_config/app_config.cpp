/*
 * Builds page URLs, recognises the app's own pages and supplies the icon pixels.
 */
#include "desktop_shell/app_config/app_config.hpp"

#include <array>

namespace marlinde::desktop_shell {

std::string page_url(const WindowSettings& window) { return std::string(kAppOrigin) + std::string(window.page); }

bool is_app_page_url(std::string_view url) {
    // The closing slash ends the host, so "localhostx" does not match as a longer name.
    const std::string origin = std::string(kAppOrigin) + "/";
    return url.starts_with(origin);
}

std::span<const std::uint8_t> default_window_icon_rgba() {
    // Filled once on first use; being static, the pixels outlive the returned span.
    static const auto pixels = [] {
        std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> bytes{};
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = 0x1F;
            bytes[i + 1] = 0x5E;
            bytes[i + 2] = 0x4A;
            bytes[i + 3] = 0xFF;
        }
        return bytes;
    }();
    return pixels;
}

}  // namespace marlinde::desktop_shell
