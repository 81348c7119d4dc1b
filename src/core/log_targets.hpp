/*
 * Defines the constants that name the area a log record comes from, as views that fit the `target`
 * parameter of `log_message`. They share the prefix `marlinde_desktop::`, followed by the area in
 * lower case.
 */
#pragma once
// The log targets of the program's own lines, one per area, in one place so
// that every line of an area carries the same target.
#include <string_view>

namespace marlinde {

// The views point at string literals, which live as long as the program, so a target may be stored
// without copying. `inline` lets several source files include this header and share one
// definition.
inline constexpr std::string_view kAssetsLogTarget = "marlinde_desktop::assets";
// Words in the constant's name are joined by an underscore in the text: `AutoSync` gives
// `auto_sync`.
inline constexpr std::string_view kAutoSyncLogTarget = "marlinde_desktop::auto_sync";
inline constexpr std::string_view kBackupLogTarget = "marlinde_desktop::backup";
inline constexpr std::string_view kBridgeLogTarget = "marlinde_desktop::bridge";
inline constexpr std::string_view kDiagnosticsLogTarget = "marlinde_desktop::diagnostics";
inline constexpr std::string_view kItemsLogTarget = "marlinde_desktop::items";
inline constexpr std::string_view kLibrariesLogTarget = "marlinde_desktop::libraries";
inline constexpr std::string_view kPanicLogTarget = "marlinde_desktop::panic";
inline constexpr std::string_view kQuickCaptureLogTarget = "marlinde_desktop::quick_capture";
inline constexpr std::string_view kRendererLogTarget = "marlinde_desktop::renderer";
inline constexpr std::string_view kSearchLogTarget = "marlinde_desktop::search";
inline constexpr std::string_view kShortcutsLogTarget = "marlinde_desktop::shortcuts";
inline constexpr std::string_view kStartupLogTarget = "marlinde_desktop::startup";
inline constexpr std::string_view kStorageLogTarget = "marlinde_desktop::storage";
inline constexpr std::string_view kSyncLogTarget = "marlinde_desktop::sync";
inline constexpr std::string_view kTrayLogTarget = "marlinde_desktop::tray";
inline constexpr std::string_view kUpdatesLogTarget = "marlinde_desktop::updates";
inline constexpr std::string_view kWindowLogTarget = "marlinde_desktop::window";

}  // namespace marlinde
