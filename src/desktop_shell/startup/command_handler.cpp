#include "desktop_shell/startup/desktop_runtime.hpp"

namespace marlinde::desktop_shell {

// Until the desktop command layer is linked in, no command is known.
gtk::CommandHandler make_command_handler(DesktopRuntime&) {
    return [](gtk::BridgeCall, gtk::BridgeAnswer) { return false; };
}

}  // namespace marlinde::desktop_shell
