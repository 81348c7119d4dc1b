#pragma once
// Test support: a window of an X display found by its title.
#include <X11/Xlib.h>

#include <optional>
#include <string_view>

namespace marlinde::testing {

// The first window at or below `window`, depth first, whose name is `title`.
inline std::optional<Window> window_named(Display* display, Window window, std::string_view title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match) return window;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) found = window_named(display, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace marlinde::testing
