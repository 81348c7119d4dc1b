#pragma once
// In-app install on Linux: only when the running program is itself an
// AppImage, the verified package replaces that AppImage's file atomically: it
// is written beside it under a temporary name, made executable only once
// whole, then renamed over it. Any other kind of installation, and a program
// that merely inherited another AppImage's environment, has no in-app
// install; its users take a manual download.
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "desktop_services/updates/update_package.hpp"

namespace marlinde::updates {

// What tells whether the running program was started from an AppImage: the
// AppImage runtime mounts the image (a FUSE mount whose source is the image's
// file), sets APPDIR to the mount and APPIMAGE to the file, and runs the
// program from inside the mount.
struct RunningProgram {
    std::filesystem::path executable;     // /proc/self/exe
    std::optional<std::string> appdir;    // APPDIR
    std::optional<std::string> appimage;  // APPIMAGE
    std::string mountinfo;                // /proc/self/mountinfo
};

// This process's.
RunningProgram this_running_program();

// The AppImage file to replace: APPIMAGE, when the mount that holds the
// executable is a FUSE mount at APPDIR whose source is that file. Children of
// another AppImage inherit its APPIMAGE and APPDIR, but not its mount. Fails
// with "in-app updates are available only when Marlinde runs as an AppImage;
// download the update instead" and the reason as the cause.
Result<std::filesystem::path> appimage_install_target(const RunningProgram& program);

// Writes `package` over `target` (which must be an existing regular file);
// the package must itself be an AppImage (an ELF file with the AppImage mark).
Result<void> install_appimage(const VerifiedPackage& package, const std::filesystem::path& target);

}  // namespace marlinde::updates
