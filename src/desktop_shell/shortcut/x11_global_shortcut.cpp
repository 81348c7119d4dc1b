/*
 * Grabs the shortcut's key on the root window and turns the resulting X events into calls of one
 * handler. Registration opens the connection, works out the lock-key variants, tries the grabs and
 * only then stores the handler and watches the connection's descriptor from GLib. The variants and
 * keycode are kept as members because the event filter and the later ungrab must use the same
 * values as the grab.
 */
#include "desktop_shell/shortcut/x11_global_shortcut.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "x11/x11_session.hpp"

namespace marlinde::desktop_shell {

namespace {

// Gives the modifier bit a key is bound to, or 0 when it has none. A key in row 4 of the map, for
// example, yields 1 << 4 = 16, which is Mod2Mask.
unsigned int modifier_mask_of(Display* display, KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    // Unused slots in the modifier map hold 0, so a missing key has to leave here or it would
    // match them.
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return 0;
    unsigned int mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[modifier * map->max_keypermod + k] == code) mask |= 1u << modifier;
    XFreeModifiermap(map);
    return mask;
}

class X11GlobalShortcut final : public GlobalShortcutService {
public:
    ~X11GlobalShortcut() override {
        // The watch goes first because its callback holds a raw pointer to this object. The ungrab
        // has to come before the close, as it still needs the connection.
        if (watch_ != 0) g_source_remove(watch_);
        if (display_) {
            if (registered_) ungrab(variants_);
            XCloseDisplay(display_);
        }
    }

    bool is_registered() override { return registered_; }

    Result<void> register_shortcut(std::function<void(ShortcutKeyState)> handler) override {
        if (x11::wayland_session()) return Error("global shortcuts are not available in a Wayland session");
        // A connection left by an earlier refused attempt is used again.
        if (!display_) {
            display_ = XOpenDisplay(nullptr);
            if (!display_) {
                const char* name = std::getenv("DISPLAY");
                return Error("open X display for the global shortcut",
                             Error(std::string("cannot open display ") + (name ? name : "<unset>")));
            }
            // Repeats while the keys are held come as presses only, not release/press pairs.
            XkbSetDetectableAutoRepeat(display_, True, nullptr);
        }
        keycode_ = XKeysymToKeycode(display_, XK_space);
        if (keycode_ == 0) return Error("the keyboard has no Space key");

        const unsigned int num_lock = modifier_mask_of(display_, XK_Num_Lock);
        variants_.clear();
        // A grab matches the modifier state exactly, so each lock state needs its own. With Num
        // Lock on 16 and LockMask 2, the extras are 0, 2, 16 and 18; with no Num Lock modifier
        // they shrink to 0 and 2.
        for (unsigned int extra : std::array<unsigned int, 4>{0u, LockMask, num_lock, LockMask | num_lock})
            if (std::find(variants_.begin(), variants_.end(), extra) == variants_.end()) variants_.push_back(extra);

        unsigned char failure = Success;
        {
            // XGrabKey waits for no reply, and a refusal arrives later as an X error. The outcome
            // must therefore be read while the trap is still in scope.
            x11::ErrorTrap trap(display_);
            const Window root = DefaultRootWindow(display_);
            for (unsigned int extra : variants_)
                XGrabKey(display_, keycode_, ControlMask | ShiftMask | extra, root, False, GrabModeAsync,
                         GrabModeAsync);
            failure = trap.first_error();
        }
        if (failure != Success) {
            // Some variants may have been granted before another was refused, so all are released
            // and a failed registration leaves no partial grab.
            ungrab(variants_);
            return Error("global shortcut CTRL+SHIFT+SPACE is held by another program",
                         Error("X error: " + x11::error_text(display_, failure)));
        }
        handler_ = std::move(handler);
        registered_ = true;
        // A watch id of 0 means none is installed, which keeps a second source from being added
        // for the same connection.
        if (watch_ == 0)
            watch_ = g_unix_fd_add(ConnectionNumber(display_), G_IO_IN, &X11GlobalShortcut::on_readable, this);
        return ok();
    }

private:
    void ungrab(const std::vector<unsigned int>& variants) {
        const Window root = DefaultRootWindow(display_);
        x11::ErrorTrap trap(display_);
        for (unsigned int extra : variants) XUngrabKey(display_, keycode_, ControlMask | ShiftMask | extra, root);
    }

    static gboolean on_readable(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<X11GlobalShortcut*>(data);
        // Xlib may read several events from the socket at once and queue them. The descriptor
        // would not signal again for those, so the queue is drained here.
        while (XPending(self->display_) > 0) {
            XEvent event;
            XNextEvent(self->display_, &event);
            // Other events on this connection, such as keyboard mapping notices, are taken off the
            // queue and ignored.
            if ((event.type != KeyPress && event.type != KeyRelease) || event.xkey.keycode != self->keycode_) continue;
            if (self->handler_)
                self->handler_(event.type == KeyPress ? ShortcutKeyState::Pressed : ShortcutKeyState::Released);
        }
        return G_SOURCE_CONTINUE;
    }

    Display* display_ = nullptr;
    KeyCode keycode_ = 0;
    // Holds just the lock bits; Control and Shift are added at each grab and ungrab.
    std::vector<unsigned int> variants_;
    std::function<void(ShortcutKeyState)> handler_;
    bool registered_ = false;
    guint watch_ = 0;
};

}  // namespace

// Nothing is opened or grabbed until register_shortcut is called.
std::unique_ptr<GlobalShortcutService> make_x11_global_shortcut() { return std::make_unique<X11GlobalShortcut>(); }

}  // namespace marlinde::desktop_shell
