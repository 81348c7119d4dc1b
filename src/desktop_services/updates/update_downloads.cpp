/*
 * Builds the download links for a version from a fixed naming scheme, and decides whether a given
 * link is one of them. One table gives each platform its label, file ending and architecture. Both
 * the list shown to the user and the link check go through the same builder, so they cannot drift
 * apart. Nothing here contacts the server or tests that a file exists.
 */
#include "desktop_services/updates/update_downloads.hpp"

#include <algorithm>
#include <string>

namespace marlinde::updates {
namespace {

// The architecture defaults to x86_64, so a row names it only when its build is for another
// processor.
struct Row {
    std::string_view label;
    std::string_view ending;
    std::string_view architecture = "x86_64";
};

Row row_of(UpdateDownloadPlatform platform) {
    switch (platform) {
        case UpdateDownloadPlatform::LinuxDeb: return {".deb", "_amd64.deb"};
        case UpdateDownloadPlatform::LinuxAppImage: return {".AppImage", "_amd64.AppImage"};
        case UpdateDownloadPlatform::WindowsNsis: return {"Windows installer", "_x64-setup.exe"};
        case UpdateDownloadPlatform::MacosDmgAarch64: return {"macOS Apple Silicon DMG", "_aarch64.dmg", "aarch64"};
    }
    return {};
}

// For example, beta, 1.2.0 and the .deb row give "/beta/1.2.0/marlinde-beta_1.2.0_amd64.deb" after
// the base. The version is inserted without escaping.
UpdateDownload entry(std::string_view update_base, std::string_view channel, std::string_view version,
                     UpdateDownloadPlatform platform, Row row) {
    while (update_base.ends_with('/')) update_base.remove_suffix(1);
    // Any channel other than exactly "beta" gets the stable folder and name.
    const bool beta = channel == "beta";
    std::string url;
    url.append(update_base).append("/").append(beta ? "beta" : "stable").append("/").append(version);
    url.append("/").append(beta ? "marlinde-beta" : "marlinde").append("_").append(version).append(row.ending);
    return {std::string(row.label), platform, std::move(url)};
}

}  // namespace

// Gives nothing when the platform's build is for another processor, such as the macOS DMG on
// x86_64.
std::optional<UpdateDownloadPlatform> published_download_platform(UpdateDownloadPlatform platform,
                                                                  std::string_view architecture) {
    if (row_of(platform).architecture != architecture) return std::nullopt;
    return platform;
}

UpdateDownload platform_update_downloads(std::string_view update_base, std::string_view channel,
                                         std::string_view version, UpdateDownloadPlatform platform) {
    return entry(update_base, channel, version, platform, row_of(platform));
}

std::vector<UpdateDownload> list_update_downloads(std::string_view update_base, std::string_view channel,
                                                  std::string_view version, UpdateDownloadPlatform platform) {
    std::vector<UpdateDownload> out{platform_update_downloads(update_base, channel, version, platform)};
    // Windows has a second file for the same version, so its list holds two links and either
    // passes the link check.
    if (platform == UpdateDownloadPlatform::WindowsNsis)
        out.push_back(
            entry(update_base, channel, version, platform, {"Windows updater package", "_x64-setup.nsis.zip"}));
    return out;
}

// Checks characters only, not SemVer form: "1.2" passes, while an empty text, '/', '%' or a space
// fails.
bool is_accepted_version_text(std::string_view version) {
    return !version.empty() && std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    });
}

// Rebuilds the expected links and requires an exact match, so a different host, an added query or
// another version is refused.
bool is_allowed_update_download_url(std::string_view update_base, std::string_view channel, std::string_view version,
                                    std::string_view url, UpdateDownloadPlatform platform) {
    // This must come first, because the version becomes part of the very links that the URL is
    // compared with.
    if (!is_accepted_version_text(version)) return false;
    const auto downloads = list_update_downloads(update_base, channel, version, platform);
    return std::any_of(downloads.begin(), downloads.end(), [&](const UpdateDownload& d) { return d.url == url; });
}

}  // namespace marlinde::updates
