#pragma once
// `open_update_download`: open one of a version's manual downloads in the
// browser, after checking that the URL is exactly one of them.
#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "desktop_services/updates/updater_settings.hpp"

namespace marlinde::updates {

// Opens a URL with the system's default handler (the desktop shell's opener).
using UrlOpener = std::function<Result<void>(std::string_view url)>;

// Errors: "invalid version format", "manual update download URL is not
// allowed", "open manual update download: <opener's message>". Nothing is
// opened on a refusal.
Result<void> open_update_download(const UpdaterSettings& settings, std::string_view version, std::string_view url,
                                  const UrlOpener& open);

}  // namespace marlinde::updates
