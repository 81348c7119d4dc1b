// The X11 key grab against an X server of the test's own, driven by xdotool
// through the XTEST extension as a user's keyboard would.
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/testing/log_capture.hpp"
#include "desktop_shell/testing/x_server.hpp"
#include "desktop_shell/shortcut/x11_global_shortcut.hpp"

namespace marlinde::desktop_shell {
namespace {

using ::testing::HasSubstr;

// Gives each test an X server and a temporary directory of its own. Services are locals of the
// test bodies, so they are destroyed, and their connections closed, before the server goes.
class X11GlobalShortcutTest : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so it is reset for each test. Otherwise the
    // session type set by the Wayland test could reach a test that runs after it.
    void SetUp() override {
        setenv("DISPLAY", server_.display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
    }

    // Returns once xdotool has exited, but the events still have to be read by pumping the main
    // loop. A failed ASSERT leaves only this helper, not the calling test.
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> argv{"xdotool", "key"};
        argv.insert(argv.end(), names.begin(), names.end());
        marlinde::testing::ChildProcess tool(argv, {{"DISPLAY", server_.display()}}, dir_.path() / "out",
                                             dir_.path() / "err");
        ASSERT_EQ(tool.wait_for(std::chrono::seconds(60)), 0) << tool.err();
    }

    // Runs the main loop until `condition` holds (at most a minute, for a
    // heavily loaded machine).
    bool pump_until(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            // Dispatches whatever is ready without blocking; the short sleep afterwards keeps the
            // wait from spinning.
            while (g_main_context_iteration(nullptr, FALSE)) {}
            g_usleep(10'000);
        }
        // Asks once more, so a condition that became true in the last round before the deadline
        // still counts.
        return condition();
    }

    // Lets queued events arrive, to see that nothing more happens.
    void pump_for(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            while (g_main_context_iteration(nullptr, FALSE)) {}
            g_usleep(10'000);
        }
    }

    marlinde::testing::XServer server_;
    marlinde::testing::TempDir dir_;
};

TEST_F(X11GlobalShortcutTest, EachPressShowsTheWindowWhateverTheLockKeysAndReleasesDoNothing) {
    marlinde::testing::LogCapture log;
    auto service = make_x11_global_shortcut();
    int shown = 0;
    ASSERT_TRUE(register_quick_capture_shortcut(*service, [&] {
        ++shown;
        return ok();
    }));
    EXPECT_TRUE(service->is_registered());
    ASSERT_EQ(log.at(LogLevel::Info).size(), 1u);
    EXPECT_EQ(log.at(LogLevel::Info)[0].message, "Marlinde Linux shortcut registered: CTRL+SHIFT+SPACE");

    keys({"ctrl+shift+space"});
    ASSERT_TRUE(pump_until([&] { return shown == 1; }));
    // The second Caps_Lock press switches the lock off again, so the Num Lock case below starts
    // from a clean state.
    keys({"Caps_Lock", "ctrl+shift+space", "Caps_Lock"});
    ASSERT_TRUE(pump_until([&] { return shown == 2; }));
    keys({"Num_Lock", "ctrl+shift+space", "Num_Lock"});
    ASSERT_TRUE(pump_until([&] { return shown == 3; }));
    // Space alone, or with one of the two modifiers, is not the shortcut.
    keys({"space", "ctrl+space", "shift+space"});
    // No condition can signal that nothing happened, so the loop runs for a fixed 300 ms before
    // the count is checked.
    pump_for(300);
    EXPECT_EQ(shown, 3);

    // Registering again changes nothing and logs nothing.
    ASSERT_TRUE(register_quick_capture_shortcut(*service, [] { return ok(); }));
    EXPECT_EQ(log.at(LogLevel::Info).size(), 1u);
    keys({"ctrl+shift+space"});
    // The count reaches 4 because the callback of the first registration is still the one called.
    ASSERT_TRUE(pump_until([&] { return shown == 4; }));
}

TEST_F(X11GlobalShortcutTest, AFailedShowIsLoggedAndTheNextPressTriesAgain) {
    marlinde::testing::LogCapture log;
    auto service = make_x11_global_shortcut();
    int attempts = 0;
    ASSERT_TRUE(register_quick_capture_shortcut(*service, [&]() -> Result<void> {
        ++attempts;
        return Error("quick-capture window is not available", Error("destroyed"));
    }));
    keys({"ctrl+shift+space"});
    ASSERT_TRUE(pump_until([&] { return attempts == 1; }));
    keys({"ctrl+shift+space"});
    ASSERT_TRUE(pump_until([&] { return attempts == 2; }));
    const auto errors = log.at(LogLevel::Error);
    // Two presses give two lines, so the releases added none. Each line is written in the same
    // handler call that raises `attempts`, so it is already there when pump_until returns.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].message,
              "Marlinde Linux shortcut activation failed trigger=CTRL+SHIFT+SPACE "
              "error=quick-capture window is not available: destroyed");
}

TEST_F(X11GlobalShortcutTest, AnotherClientHoldingTheCombinationFailsTheRegistration) {
    // Each service has its own display connection, so the X server sees two clients. Grabs
    // repeated by a single client would not conflict.
    auto holder = make_x11_global_shortcut();
    ASSERT_TRUE(holder->register_shortcut([](ShortcutKeyState) {}));

    auto second = make_x11_global_shortcut();
    auto refused = register_quick_capture_shortcut(*second, [] { return ok(); });
    ASSERT_FALSE(refused);
    // The outer message is what callers can show, while the X server's error name appears only in
    // the joined causes.
    EXPECT_EQ(refused.error().message(), "global shortcut CTRL+SHIFT+SPACE is held by another program");
    EXPECT_THAT(refused.error().joined(), HasSubstr("BadAccess"));
    EXPECT_FALSE(second->is_registered());

    // Once the holder lets go, the same service can register.
    holder.reset();
    // This retry runs on the connection `second` opened during its refused attempt, and shows that
    // the refusal left it usable.
    EXPECT_TRUE(register_quick_capture_shortcut(*second, [] { return ok(); }));
}

TEST_F(X11GlobalShortcutTest, AWaylandSessionIsRefused) {
    // SetUp has removed WAYLAND_DISPLAY, so the session type alone must bring about the refusal,
    // even though an X server is reachable.
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    auto service = make_x11_global_shortcut();
    auto refused = service->register_shortcut([](ShortcutKeyState) {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "global shortcuts are not available in a Wayland session");
    EXPECT_FALSE(service->is_registered());
}

}  // namespace
}  // namespace marlinde::desktop_shell
