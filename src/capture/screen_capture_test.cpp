/*
 * Exercises the capture path twice: against a fake facility that holds monitors in memory and
 * counts calls, and against the real X11 one. The fake tests pin down which monitor is chosen,
 * that refused modes make no facility call, and how failures are chained. The last test paints the
 * whole screen in one known colour through its own display connection and reads it back as a PNG,
 * so it needs a running X server.
 */
#include "capture/screen_capture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

// Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/testing/scoped_env.hpp"

namespace marlinde {
namespace {

// Builds an opaque RGBA picture in which every pixel is (red, 20, 30, 255). Fixed and differing
// green and blue values make swapped channels show up when pictures are compared.
Image solid(std::uint32_t width, std::uint32_t height, std::uint8_t red) {
    Image image{width, height, 4, {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        const std::uint8_t px[4] = {red, 20, 30, 255};
        image.pixels.insert(image.pixels.end(), px, px + 4);
    }
    return image;
}

// Monitors by id: whether the information reads, the primary flag, the picture.
class FakeFacility : public ScreenCaptureFacility {
public:
    struct Monitor {
        MonitorId id;
        std::optional<bool> primary;  // none: the information cannot be read
        Image image;
    };

    // Listed in this order, which decides the fallback when no monitor is primary.
    std::vector<Monitor> monitors;
    // When set, the next two errors replace the normal result of listing and of capturing.
    std::optional<Error> list_error;
    std::optional<Error> capture_error;
    // Counts calls to all three methods, failing ones included, so zero proves that the facility
    // was left alone.
    int calls = 0;
    // Set before the capture can fail, so it records the monitor asked for and not one that was
    // delivered.
    std::optional<MonitorId> captured;

    Result<std::vector<MonitorId>> list_monitors() override {
        ++calls;
        if (list_error) return *list_error;
        std::vector<MonitorId> ids;
        for (const auto& m : monitors) ids.push_back(m.id);
        return ids;
    }
    // An unknown id and a monitor without a primary flag end in the same error.
    Result<MonitorInfo> monitor_info(MonitorId id) override {
        ++calls;
        for (const auto& m : monitors)
            if (m.id == id && m.primary) return MonitorInfo{*m.primary};
        return Error("monitor information unavailable");
    }
    Result<Image> capture_monitor(MonitorId id) override {
        ++calls;
        captured = id;
        if (capture_error) return *capture_error;
        for (const auto& m : monitors)
            if (m.id == id) return m.image;
        return Error("no such monitor");
    }
};

// Runs a Screen capture over the given monitors and returns the id that was asked for.
MonitorId captured_with(std::vector<FakeFacility::Monitor> monitors) {
    FakeFacility fake;
    fake.monitors = std::move(monitors);
    auto png = capture_primary_monitor(CaptureMode::Screen, fake);
    EXPECT_TRUE(png) << png.error().joined();
    // With no capture at all the result is the largest id, which matches none of the ids the tests
    // expect.
    return fake.captured.value_or(~MonitorId{0});
}

TEST(ScreenCaptureTest, ChoosesThePrimaryMonitorElseTheFirst) {
    auto img = solid(2, 2, 1);
    EXPECT_EQ(captured_with({{7, false, img}, {9, true, img}}), 9u);
    EXPECT_EQ(captured_with({{7, false, img}, {9, false, img}}), 7u);
    // Monitor 7 gives no information and 9 is not primary, so the first listed one wins even
    // though it could not be read.
    EXPECT_EQ(captured_with({{7, std::nullopt, img}, {9, false, img}}), 7u);
    // An unreadable monitor must not end the search: 7 fails, 8 is not primary, and 9 is still
    // found.
    EXPECT_EQ(captured_with({{7, std::nullopt, img}, {8, false, img}, {9, true, img}}), 9u);
}

// A primary monitor is on offer in every round, so only the mode can cause the refusal.
TEST(ScreenCaptureTest, RefusedModesNeverTouchAMonitor) {
    const std::map<CaptureMode, std::string> refused = {
        {CaptureMode::Area, "area selection capture is not supported on this platform yet"},
        {CaptureMode::Window, "window selection capture is not supported on this platform yet"},
        {CaptureMode::File, "file attachments are not screen captures"},
    };
    for (const auto& [mode, message] : refused) {
        FakeFacility fake;
        fake.monitors = {{1, true, solid(1, 1, 0)}};
        auto result = capture_primary_monitor(mode, fake);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), message);
        EXPECT_EQ(fake.calls, 0);
    }
}

TEST(ScreenCaptureTest, FacilityFailuresCarryTheirCause) {
    FakeFacility listing;
    listing.list_error = Error("display gone");
    auto failed = capture_primary_monitor(CaptureMode::Screen, listing);
    ASSERT_FALSE(failed);
    // The chain runs from the outermost stage name to the facility's own message.
    EXPECT_EQ(failed.error().chain(), (std::vector<std::string>{"list monitors", "display gone"}));

    FakeFacility none;
    // An empty list is an error of its own, with no stage name around it.
    EXPECT_EQ(capture_primary_monitor(CaptureMode::Screen, none).error().chain(),
              std::vector<std::string>{"no monitor found"});

    FakeFacility capture;
    capture.monitors = {{1, true, solid(1, 1, 0)}};
    capture.capture_error = Error("BadMatch");
    EXPECT_EQ(capture_primary_monitor(CaptureMode::Paste, capture).error().chain(),
              (std::vector<std::string>{"capture primary monitor", "BadMatch"}));
}

TEST(ScreenCaptureTest, PasteCapturesLikeScreenAndDecodingKeepsTheBytes) {
    FakeFacility fake;
    fake.monitors = {{1, true, solid(7, 5, 200)}};
    auto png = capture_primary_monitor(CaptureMode::Paste, fake);
    ASSERT_TRUE(png) << png.error().joined();
    ASSERT_GE(png->size(), 8u);
    // The eight bytes are the fixed signature that opens every PNG file.
    EXPECT_EQ(Bytes(png->begin(), png->begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
    auto decoded = decode_captured_image(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->png, *png);
    EXPECT_EQ(decoded->width, 7u);
    EXPECT_EQ(decoded->height, 5u);
    // PNG is lossless, so the decoded pixels must equal the source byte for byte.
    auto pixels = decode_png(*png);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->pixels, solid(7, 5, 200).pixels);

    // Three bytes cannot be an image: the stage name is the message and the decoder's error stays
    // beneath it as the cause.
    auto broken = decode_captured_image(Bytes{1, 2, 3});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "decode captured image");
    EXPECT_TRUE(broken.error().has_cause());
}

using marlinde::testing::ScopedEnv;

// The refusal comes before a display is opened, so this test runs without an X server.
TEST(X11ScreenCaptureTest, RefusesAWaylandSession) {
    ScopedEnv session("XDG_SESSION_TYPE", "wayland");
    auto result = capture_primary_monitor(CaptureMode::Screen);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "list monitors");
    EXPECT_EQ(result.error().causes(),
              std::vector<std::string>{"screen capture is not available in a Wayland session"});
}

// Needs an X server: scripts/test runs the suites under Xvfb. Set
// MARLINDE_NO_X11_TESTS=1 to skip it explicitly where there is none.
TEST(X11ScreenCaptureTest, CapturesTheScreenOfARealServer) {
    if (const char* skip = std::getenv("MARLINDE_NO_X11_TESTS"); skip && std::string(skip) == "1")
        GTEST_SKIP() << "MARLINDE_NO_X11_TESTS=1";
    // Both variables are unset for the test, so that a desktop session's environment does not lead
    // to the Wayland refusal.
    ScopedEnv session("XDG_SESSION_TYPE", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display (DISPLAY=" << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")
                                << "); run under Xvfb or set MARLINDE_NO_X11_TESTS=1";
    int screen = DefaultScreen(display);
    int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    Visual* visual = DefaultVisual(display, screen);
    // Scales an 8-bit value to the width of the channel's mask and moves it into place. For mask
    // 0x07e0 and value 128: shift 5, maximum 63, 128 * 63 / 255 = 31, and 31 << 5 = 0x03e0.
    // Reading that back gives 31 * 255 / 63 = 125, which the tolerance of 4 on green allows for.
    auto pack = [](unsigned long mask, unsigned value) {
        int shift = __builtin_ctzl(mask);
        unsigned long max = mask >> shift;
        return ((value * max / 255) << shift) & mask;
    };
    unsigned long pixel = pack(visual->red_mask, 255) | pack(visual->green_mask, 128) | pack(visual->blue_mask, 0);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving, resizing or decorating the window, which has to cover
    // the whole screen.
    attributes.override_redirect = True;
    attributes.background_pixel = pixel;
    Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    // Waits until the server has handled the requests; the capture uses another connection and
    // could otherwise run before the window is mapped.
    XSync(display, False);

    auto png = capture_primary_monitor(CaptureMode::Screen);
    // The window goes before the assertions, since a failing ASSERT leaves the function at once.
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    ASSERT_TRUE(png) << png.error().joined();
    auto decoded = decode_captured_image(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, static_cast<std::uint32_t>(width));
    EXPECT_EQ(decoded->height, static_cast<std::uint32_t>(height));
    auto image = decode_png(*png);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->channels, 4);
    // Byte offset of the middle pixel, four bytes each: for a 4 by 2 screen it is (1 * 4 + 2) * 4
    // = 24.
    std::size_t center = (std::size_t(height / 2) * width + width / 2) * 4;
    EXPECT_EQ(image->pixels[center], 255);
    EXPECT_NEAR(image->pixels[center + 1], 128, 4);  // 16-bit visuals keep 6 bits of green
    EXPECT_EQ(image->pixels[center + 2], 0);
    EXPECT_EQ(image->pixels[center + 3], 255);
}

}  // namespace
}  // namespace marlinde
