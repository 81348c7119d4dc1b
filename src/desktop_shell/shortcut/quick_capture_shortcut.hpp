#pragma once
// Registering the one global shortcut, Ctrl+Shift+Space, with the shortcut
// service, and what its presses do.
#include <functional>

#include "core/error.hpp"

namespace marlinde::desktop_shell {

enum class ShortcutKeyState { Pressed, Released };

// The system-wide key combination Control+Shift+Space, as a service grants it.
class GlobalShortcutService {
public:
    virtual ~GlobalShortcutService() = default;
    virtual bool is_registered() = 0;
    // Registers the combination; `handler` runs on the main thread for each
    // key event of it. An error when the system refuses (another client holds it).
    virtual Result<void> register_shortcut(std::function<void(ShortcutKeyState)> handler) = 0;
};

// Nothing when registered already; otherwise registers with a handler that
// shows the quick-capture window on a press (`show_quick_capture`) and logs
// "Marlinde <platform> shortcut registered: CTRL+SHIFT+SPACE".
Result<void> register_quick_capture_shortcut(GlobalShortcutService& service,
                                             std::function<Result<void>()> show_quick_capture);

// A release does nothing; a press shows the window, a failure is logged and
// written to standard error and then dropped.
void handle_quick_capture_shortcut(ShortcutKeyState state, const std::function<Result<void>()>& show_quick_capture);

}  // namespace marlinde::desktop_shell
