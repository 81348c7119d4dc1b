#pragma once
// The automatic sync thread's start in the set-up hook: its queue, the two
// change-event listeners that feed it, the start-up message (queued before
// the listeners exist, so it is always first) and the thread.
#include "desktop_shell/startup/desktop_runtime.hpp"

namespace marlinde::desktop_shell {

void start_auto_sync(DesktopRuntime& runtime);

}  // namespace marlinde::desktop_shell
