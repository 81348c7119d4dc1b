#pragma once
// The log targets of the program's own lines, one per area, in one place so
// that every line of an area carries the same target.
#include <string_view>

namespace marlinde {

inline constexpr std::string_view kAssetsLogTarget = "marlinde_desktop::assets";
inline constexpr std::string_view kAutoSyncLogTarget = "marlinde_desktop::auto_sync";
inline constexpr std::string_view kItemsLogTarget = "marlinde_desktop::items";
inline constexpr std::string_view kPanicLogTarget = "marlinde_desktop::panic";
inline constexpr std::string_view kRendererLogTarget = "marlinde_desktop::renderer";
inline constexpr std::string_view kSearchLogTarget = "marlinde_desktop::search";
inline constexpr std::string_view kStorageLogTarget = "marlinde_desktop::storage";
inline constexpr std::string_view kSyncLogTarget = "marlinde_desktop::sync";

}  // namespace marlinde
