#include "desktop_shell/startup/auto_sync_start.hpp"

namespace marlinde::desktop_shell {

// The automatic sync client is not part of this build yet: nothing listens
// to the change events natively and no thread is started.
void start_auto_sync(DesktopRuntime&) {}

}  // namespace marlinde::desktop_shell
