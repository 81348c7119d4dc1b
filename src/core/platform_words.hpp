#pragma once
// Words that name the platform this program is built for, where the desktop
// program reports itself: the shortcut provider and its word in log lines, the
// installer kind of manual downloads and updates, and the operating system and
// processor of feedback metadata. Values for a Linux build.
#include <string_view>

namespace marlinde::platform {

// ShortcutProvider value of the status record. The global shortcut is the
// program's own X11 key grab, not the desktop portal, so it reports the
// generic "desktop shortcut service".
inline constexpr std::string_view kShortcutProvider = "unsupported";
// "<platform>" in the shortcut log lines.
inline constexpr std::string_view kPlatformWord = "Linux";
// UpdateDownloadPlatform of this build: the package the in-app install takes.
inline constexpr std::string_view kDownloadPlatform = "linux-appimage";
// Feedback metadata `platform` and `arch`.
inline constexpr std::string_view kOperatingSystem = "linux";
#if defined(__aarch64__)
inline constexpr std::string_view kArchitecture = "aarch64";
// Entries of the update feed's `platforms` object for this build, most specific first.
inline constexpr std::string_view kFeedPlatformKeys[] = {"linux-aarch64-appimage", "linux-aarch64"};
#else
inline constexpr std::string_view kArchitecture = "x86_64";
inline constexpr std::string_view kFeedPlatformKeys[] = {"linux-x86_64-appimage", "linux-x86_64"};
#endif

}  // namespace marlinde::platform
