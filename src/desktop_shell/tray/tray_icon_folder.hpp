#pragma once
// Where the tray icon's file lies: a private folder of the process under the
// user's runtime directory, "com.marlinde.desktop-tray-<pid>". The program
// removes its own when it ends; one whose process ended without doing so
// (killed, crashed) is removed by the next start.
#include <sys/types.h>

#include <filesystem>

namespace marlinde::desktop_shell {

std::filesystem::path tray_icon_folder(const std::filesystem::path& runtime_directory, pid_t pid);

// Removes the tray icon folders in `runtime_directory` whose process is gone.
// Other entries, links and the folders of running processes stay.
void remove_stale_tray_icon_folders(const std::filesystem::path& runtime_directory);

}  // namespace marlinde::desktop_shell
