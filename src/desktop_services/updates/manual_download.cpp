/*
 * Hands a manual download URL to the caller's opener once the version text and then the URL have
 * been accepted.
 */
#include "desktop_services/updates/manual_download.hpp"

#include <string>

#include "desktop_services/updates/update_downloads.hpp"

namespace marlinde::updates {

Result<void> open_update_download(const UpdaterSettings& settings, std::string_view version, std::string_view url,
                                  const UrlOpener& open) {
    if (!is_accepted_version_text(version)) return Error("invalid version format");
    const AppVersionInfo info = current_app_version_info(settings);
    // The platform is tested first because the URL check dereferences it; a missing platform gets
    // the same message as a wrong URL.
    if (!settings.download_platform ||
        !is_allowed_update_download_url(settings.update_base, info.channel, version, url, *settings.download_platform))
        return Error("manual update download URL is not allowed");
    if (auto opened = open(url); !opened) {
        std::string message = "open manual update download: " + opened.error().message();
        return Error(std::move(message), std::move(opened.error()));
    }
    return ok();
}

}  // namespace marlinde::updates
