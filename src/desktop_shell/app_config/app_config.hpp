#pragma once
// The application configuration the window shell is built from: identity,
// the two windows, the schemes the page and its attachment images are served
// under, the page's content-security policy and the default window icon. All
// of it is fixed when the program is built.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace marlinde::desktop_shell {

inline constexpr std::string_view kProductName = "Marlinde";
inline constexpr std::string_view kAppIdentifier = "com.marlinde.desktop";
inline constexpr std::string_view kPackageName = "marlinde-desktop";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kQuickCaptureWindowLabel = "quick-capture";

struct WindowSettings {
    std::string_view label;
    std::string_view page;  // request path and fragment under the app scheme
    std::string_view title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool decorated = false;
    bool visible = true;
};

inline constexpr WindowSettings kMainWindow{.label = kMainWindowLabel,
                                            .page = "/index.html",
                                            .title = "Marlinde",
                                            .width = 1120,
                                            .height = 720,
                                            .min_width = 520,
                                            .min_height = 420,
                                            .resizable = true,
                                            .decorated = false,
                                            .visible = true};

inline constexpr WindowSettings kQuickCaptureWindow{.label = kQuickCaptureWindowLabel,
                                                    .page = "/index.html#/quick-capture",
                                                    .title = "Marlinde Quick Capture",
                                                    .width = 640,
                                                    .height = 280,
                                                    .min_width = 420,
                                                    .min_height = 230,
                                                    .resizable = false,
                                                    .decorated = false,
                                                    .visible = false};

// The page's own scheme: every page of the UI is "marlinde-app://localhost/...".
inline constexpr std::string_view kAppScheme = "marlinde-app";
inline constexpr std::string_view kAppOrigin = "marlinde-app://localhost";
// Local attachment files: "marlinde-asset://localhost/<percent-encoded absolute path>".
inline constexpr std::string_view kAssetScheme = "marlinde-asset";
inline constexpr std::string_view kAssetUrlPrefix = "marlinde-asset://localhost";

// No remote scripts, no frames, no inline script; images also from the asset
// scheme and from data and blob URLs (pasted and dropped images).
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' marlinde-asset: data: blob:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'";

// The URL of a window's page.
std::string page_url(const WindowSettings& window);

// True for a URL of the app scheme and host, the only pages the views show.
bool is_app_page_url(std::string_view url);

// The default window icon: 32 x 32 RGBA pixels, all #1F5E4A.
inline constexpr int kWindowIconSize = 32;
std::span<const std::uint8_t> default_window_icon_rgba();

}  // namespace marlinde::desktop_shell
