#pragma once
// Manual downloads of a version: the installers under
// <base>/<channel>/<version>/ named after the channel's slug, and the guard
// that lets only those URLs be opened.
#include <optional>
#include <string_view>
#include <vector>

#include "desktop_services/updates/update_records.hpp"

namespace marlinde::updates {

// The downloads of each platform are built for one processor, named as
// platform::kArchitecture names it ("x86_64", "aarch64"): `platform` on that
// processor, none on any other, for which no such build is published.
std::optional<UpdateDownloadPlatform> published_download_platform(UpdateDownloadPlatform platform,
                                                                  std::string_view architecture);

// The one entry of `platform`. `channel` is "stable" or "beta".
UpdateDownload platform_update_downloads(std::string_view update_base, std::string_view channel,
                                         std::string_view version, UpdateDownloadPlatform platform);
// The installer and, for windows-nsis, the updater package after it.
std::vector<UpdateDownload> list_update_downloads(std::string_view update_base, std::string_view channel,
                                                  std::string_view version, UpdateDownloadPlatform platform);

// At least one character, only ASCII letters, digits, "+", "-" and ".".
bool is_accepted_version_text(std::string_view version);

// True only for an accepted version and a URL equal, byte for byte, to the
// `url` of one of that version's downloads for `platform`.
bool is_allowed_update_download_url(std::string_view update_base, std::string_view channel, std::string_view version,
                                    std::string_view url, UpdateDownloadPlatform platform);

}  // namespace marlinde::updates
