/*
 * Detects a Wayland session and traps the X errors of one display. A trap holds the mutex from
 * constructor to destructor, which lets record_error keep its result in one global state. Each
 * XSync waits until the server has handled the requests sent so far, so their errors arrive before
 * that state is read or changed.
 */
#include "x11/x11_session.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace marlinde::x11 {
namespace {

struct TrapState {
    Display* display = nullptr;
    unsigned char first_error = Success;
    XErrorHandler previous = nullptr;
};

std::mutex& trap_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The trap in place, if any; the handler may run on any thread that calls Xlib.
std::atomic<TrapState*> active_trap{nullptr};
TrapState trap_state;  // guarded by trap_mutex()

int record_error(Display* display, XErrorEvent* event) {
    TrapState* trap = active_trap.load();
    if (trap && display == trap->display) {
        // Only the first code is kept: errors 8 and then 3 leave 8.
        if (trap->first_error == Success) trap->first_error = event->error_code;
        return 0;
    }
    return trap && trap->previous ? trap->previous(display, event) : 0;
}

}  // namespace

bool wayland_session() {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Either sign is enough: a session type of "x11" with WAYLAND_DISPLAY set to "wayland-0" still
    // gives true.
    return (session && std::string_view(session) == "wayland") || (wayland && *wayland);
}

ErrorTrap::ErrorTrap(_XDisplay* display) : display_(display) {
    trap_mutex().lock();
    XSync(display_, False);
    trap_state = TrapState{display_, Success, nullptr};
    active_trap.store(&trap_state);
    trap_state.previous = XSetErrorHandler(record_error);
}

ErrorTrap::~ErrorTrap() {
    XSync(display_, False);
    // The handler goes back before the lock is freed, or the next trap could take record_error as
    // its previous handler.
    XSetErrorHandler(trap_state.previous);
    active_trap.store(nullptr);
    trap_mutex().unlock();
}

unsigned char ErrorTrap::first_error() {
    XSync(display_, False);
    return trap_state.first_error;
}

std::string error_text(_XDisplay* display, unsigned char code) {
    char text[256] = {};
    XGetErrorText(display, code, text, sizeof text);
    return text;
}

}  // namespace marlinde::x11
