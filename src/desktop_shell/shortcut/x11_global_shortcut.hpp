#pragma once
// The global shortcut on X11: a passive grab of Control+Shift+Space on the
// root window, on a display connection of its own whose events are read from
// the GLib main loop. The grab is made for every combination of the lock keys
// (Caps Lock, Num Lock) so that they do not defeat it; a grab that another
// client holds fails with the X server's BadAccess, caught through an error
// handler set only around the grab. Only presses act. In a Wayland session
// registration fails, since the X server would not see the user's keys.
#include <memory>

#include "desktop_shell/shortcut/quick_capture_shortcut.hpp"

namespace marlinde::desktop_shell {

std::unique_ptr<GlobalShortcutService> make_x11_global_shortcut();

}  // namespace marlinde::desktop_shell
