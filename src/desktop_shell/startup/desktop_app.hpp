#pragma once
// The desktop program's start-up (`run_desktop_app`) and its set-up hook.

namespace marlinde::desktop_shell {

inline constexpr int kFatalExitStatus = 101;

// Runs the program; returns only with the status the process ends with.
int run_desktop_app();

}  // namespace marlinde::desktop_shell
