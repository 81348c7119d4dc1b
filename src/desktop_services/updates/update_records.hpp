#pragma once
// The records of the version and update commands. Header-only data, so the
// contracts tool describes the same records the desktop program writes.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace marlinde::updates {

// UpdateChannel values, in declaration order.
inline constexpr std::array<std::string_view, 2> kUpdateChannels = {"stable", "beta"};

enum class UpdateDownloadPlatform { LinuxDeb, LinuxAppImage, WindowsNsis, MacosDmgAarch64 };

inline constexpr std::array<std::pair<UpdateDownloadPlatform, std::string_view>, 4> kUpdateDownloadPlatforms = {{
    {UpdateDownloadPlatform::LinuxDeb, "linux-deb"},
    {UpdateDownloadPlatform::LinuxAppImage, "linux-appimage"},
    {UpdateDownloadPlatform::WindowsNsis, "windows-nsis"},
    {UpdateDownloadPlatform::MacosDmgAarch64, "macos-dmg-aarch64"},
}};

constexpr std::string_view to_text(UpdateDownloadPlatform platform) {
    for (const auto& [value, text] : kUpdateDownloadPlatforms)
        if (value == platform) return text;
    return {};
}

constexpr std::optional<UpdateDownloadPlatform> download_platform_from_text(std::string_view text) {
    for (const auto& [value, name] : kUpdateDownloadPlatforms)
        if (name == text) return value;
    return std::nullopt;
}

// One installer of a version that the user can download by hand.
struct UpdateDownload {
    std::string label;
    UpdateDownloadPlatform platform = UpdateDownloadPlatform::LinuxAppImage;
    std::string url;
    bool operator==(const UpdateDownload&) const = default;
};

// `available` false.
struct AppUpdateUnavailable {
    std::string current_version;
    bool operator==(const AppUpdateUnavailable&) const = default;
};

// `available` true.
struct AppUpdateAvailable {
    std::string current_version;
    std::string version;
    std::string notes;
    bool can_install_in_app = true;
    std::vector<UpdateDownload> downloads;
    std::optional<std::string> date;  // display form; the key is left out when absent
    bool operator==(const AppUpdateAvailable&) const = default;
};

using AppUpdateCheckResult = std::variant<AppUpdateUnavailable, AppUpdateAvailable>;

}  // namespace marlinde::updates
