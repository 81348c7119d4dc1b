#pragma once
// In-app install on Linux: when the program runs as an AppImage (APPIMAGE
// names its file), the verified package replaces that file atomically: it is
// written beside it under a temporary name, made executable only once whole,
// then renamed over it. Any other kind of installation has no in-app install;
// its users take a manual download.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "desktop_services/updates/update_package.hpp"

namespace marlinde::updates {

// The file to replace, from the value of APPIMAGE (nullopt: unset).
Result<std::filesystem::path> appimage_install_target(std::optional<std::string_view> appimage);

// Writes `package` over `target` (which must be an existing regular file);
// the package must itself be an AppImage (an ELF file with the AppImage mark).
Result<void> install_appimage(const VerifiedPackage& package, const std::filesystem::path& target);

}  // namespace marlinde::updates
