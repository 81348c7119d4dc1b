/*
 * Gathers the build constants and platform words into one UpdaterSettings value, from which the
 * version answer is then made.
 */
#include "desktop_services/updates/updater_settings.hpp"

#include "core/platform_words.hpp"
#include "desktop_services/updates/update_downloads.hpp"
#include "marlinde/build_settings.hpp"

namespace marlinde::updates {

UpdaterSettings build_updater_settings() {
    // Stops the build when the platform word is not in kUpdateDownloadPlatforms, so the optional
    // dereferenced below always holds a value.
    static_assert(download_platform_from_text(platform::kDownloadPlatform).has_value());
    return {
        .version = std::string(build::kAppVersion),
        .build_channel = std::string(build::kChannel),
        .update_base = std::string(build::kUpdateBase),
        .public_key = std::string(build::kUpdaterPublicKey),
        .download_platform = published_download_platform(*download_platform_from_text(platform::kDownloadPlatform),
                                                         platform::kArchitecture),
        .feed_platform_keys = platform::kFeedPlatformKeys,
        .allow_loopback_http = false,
    };
}

// Uses only the settings passed in, so a caller can supply other values than the build's own.
AppVersionInfo current_app_version_info(const UpdaterSettings& settings) {
    return build_app_version_info(settings.version, settings.build_channel, settings.update_base);
}

}  // namespace marlinde::updates
