#pragma once
// What the version and update steps know about the running build.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/profile.hpp"
#include "desktop_services/updates/update_records.hpp"

namespace marlinde::updates {

struct UpdaterSettings {
    std::string version;        // the program version
    std::string build_channel;  // "stable" or "beta"; decides the update channel
    std::string update_base;    // HTTPS origin of the feed and the installers
    std::string public_key;     // Base64 of the minisign public-key file
    // The manual downloads offered to this build: none where no build for
    // its processor is published.
    std::optional<UpdateDownloadPlatform> download_platform = UpdateDownloadPlatform::LinuxAppImage;
    // Entries of the feed's `platforms` object for this build, most specific first.
    std::span<const std::string_view> feed_platform_keys;
    // Tests only: lets the feed and package come from http://127.0.0.1.
    bool allow_loopback_http = false;
};

// The build's own settings (build constants and platform words).
UpdaterSettings build_updater_settings();

// What `get_app_version` answers: the channel follows the build, not the profile.
AppVersionInfo current_app_version_info(const UpdaterSettings& settings);

}  // namespace marlinde::updates
