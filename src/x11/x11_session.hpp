#pragma once
// What the program's X11 code shares: whether the session is a Wayland one
// (where neither the key grab nor the screen capture is offered), and the
// trap that records the X errors of one display while requests that may fail
// are in flight. Xlib's error handler is process-wide, so one trap at a time
// is set in the whole process, under one lock; traps do not nest.
#include <string>

struct _XDisplay;

namespace marlinde::x11 {

// XDG_SESSION_TYPE is "wayland", or WAYLAND_DISPLAY is set and not empty.
bool wayland_session();

class ErrorTrap {
public:
    // Takes the process's trap lock, syncs `display` (earlier errors go to the
    // handler in place) and records its errors from then on. Errors of other
    // displays go on to the handler that was set before.
    explicit ErrorTrap(_XDisplay* display);
    // Syncs the display again, then puts the previous handler back and frees the lock.
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Syncs the display and answers the code of its first error since the
    // trap was set, 0 (Success) when there was none.
    unsigned char first_error();

private:
    _XDisplay* display_;
};

// The server's text for an X error code.
std::string error_text(_XDisplay* display, unsigned char code);

}  // namespace marlinde::x11
