/*
 * Exercises the Wayland check and the X error trap, the latter against a running X server with
 * real protocol errors. The trap tests open their own connections and provoke an error by freeing
 * a pixmap id that was never made. Xlib keeps a single error handler per process and reports an
 * error when it reads it from the connection, so a test must sync a connection before it looks at
 * the handler's count.
 */
#include "x11/x11_session.hpp"

#include <gtest/gtest.h>

// After gtest: Xlib defines macros such as None and Success.
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/scoped_env.hpp"

namespace marlinde::x11 {
namespace {

using marlinde::testing::ScopedEnv;

TEST(WaylandSessionTest, EitherVariableMakesAWaylandSession) {
    struct Case {
        const char* session_type;
        const char* wayland_display;
        bool wayland;
    };
    // The second row has the display name outweigh an x11 session type; an empty WAYLAND_DISPLAY
    // counts as none, and "Wayland" does not match "wayland".
    const Case cases[] = {
        {"wayland", nullptr, true}, {"x11", "wayland-0", true},  {"x11", nullptr, false},
        {nullptr, "", false},       {"Wayland", nullptr, false}, {nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        ScopedEnv session("XDG_SESSION_TYPE", c.session_type);
        ScopedEnv display("WAYLAND_DISPLAY", c.wayland_display);
        EXPECT_EQ(wayland_session(), c.wayland) << (c.session_type ? c.session_type : "<unset>") << " "
                                                << (c.wayland_display ? c.wayland_display : "<unset>");
    }
}

// A null display is returned after the failed expectation: gtest's ASSERT macros need a function
// returning void, so the caller must stop the test itself.
Display* open_display() {
    Display* display = XOpenDisplay(nullptr);
    EXPECT_NE(display, nullptr) << "no X display (DISPLAY=" << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")
                                << "): run the suite under an X server (scripts/test uses xvfb-run)";
    return display;
}

// A request that fails: freeing a pixmap that was never made.
void free_bogus_pixmap(Display* display) { XFreePixmap(display, static_cast<Pixmap>(0x7ffffff0)); }

// An Xlib error handler is a plain function pointer with no user data, hence the count at
// namespace scope.
std::atomic<int> errors_passed_on{0};
int count_passed_on(Display*, XErrorEvent*) {
    ++errors_passed_on;
    return 0;
}

TEST(ErrorTrapTest, RecordsTheFirstErrorOfItsDisplayAndPassesOthersOn) {
    Display* mine = open_display();
    Display* other = open_display();
    ASSERT_TRUE(mine && other);
    XErrorHandler before = XSetErrorHandler(count_passed_on);
    errors_passed_on = 0;
    {
        ErrorTrap trap(mine);
        EXPECT_EQ(trap.first_error(), Success);
        free_bogus_pixmap(mine);
        free_bogus_pixmap(other);
        // The free is still buffered: the sync sends it and waits, so that its error arrives while
        // the trap is in place.
        XSync(other, False);
        const unsigned char code = trap.first_error();
        EXPECT_EQ(code, BadPixmap);
        EXPECT_FALSE(error_text(mine, code).empty());
        EXPECT_EQ(errors_passed_on.load(), 1) << "the other display's error goes to the handler set before";
    }
    // The handler set before is back.
    free_bogus_pixmap(mine);
    XSync(mine, False);
    // Up from 1 by this last error alone; the one trapped on `mine` was not passed on.
    EXPECT_EQ(errors_passed_on.load(), 2);
    XSetErrorHandler(before);
    XCloseDisplay(other);
    XCloseDisplay(mine);
}

// Traps on two threads at once never see each other's errors, nor lose their own.
TEST(ErrorTrapTest, TrapsOnSeveralThreadsKeepTheirOwnErrors) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Display* display = XOpenDisplay(nullptr);
            if (!display) {
                ++wrong;
                return;
            }
            for (int round = 0; round < kRounds; ++round) {
                ErrorTrap trap(display);
                // Neighbouring threads alternate: in round 0 threads 0 and 2 fail while 1 and 3
                // must see Success.
                const bool fail = (round + t) % 2 == 0;
                if (fail) free_bogus_pixmap(display);
                if (trap.first_error() != (fail ? BadPixmap : Success)) ++wrong;
            }
            XCloseDisplay(display);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace marlinde::x11
