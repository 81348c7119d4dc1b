#pragma once
// The desktop program's start-up (`run_desktop_app`) and its set-up hook.
#include <string>

namespace marlinde::desktop_shell {

inline constexpr std::string_view kStartupTarget = "marlinde_desktop::startup";
inline constexpr std::string_view kDiagnosticsTarget = "marlinde_desktop::diagnostics";
inline constexpr int kFatalExitStatus = 101;

// Runs the program; returns only with the status the process ends with.
int run_desktop_app();

}  // namespace marlinde::desktop_shell
