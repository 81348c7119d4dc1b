#pragma once
// The desktop program's start-up, `run_desktop_app`: the managed state, the
// shell and its event loop; the set-up hook it runs is setup_hook.hpp.

namespace marlinde::desktop_shell {

// Runs the program; returns only with the status the process ends with.
int run_desktop_app();

}  // namespace marlinde::desktop_shell
