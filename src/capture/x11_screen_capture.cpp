// Screen capture through Xlib: XRandR 1.5 monitors for the primary flag and
// geometry, XGetImage of the root window for the pixels.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/screen_capture.hpp"
#include "x11/x11_session.hpp"

namespace marlinde {
namespace {

// A monitor's rectangle in root window coordinates; it may reach past the screen's edges until
// capture_monitor clamps it.
struct MonitorArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
};

// Stretches one masked channel to 0..255. For pixel 0x03e0 and mask 0x07e0: shift 5, 6 bits, value
// 31, maximum 63, result 31 * 255 / 63 = 125; a full channel of 63 gives exactly 255.
std::uint8_t scale_channel(unsigned long pixel, unsigned long mask) {
    // An empty mask would make the maximum 0 and the division below undefined.
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    unsigned long value = (pixel & mask) >> shift;
    // Shifting by the full width of the type is undefined, so a 64-bit mask takes its maximum
    // directly.
    unsigned long maximum = bits >= 64 ? ~0ul : (1ul << bits) - 1;
    return static_cast<std::uint8_t>(value * 255 / maximum);
}

Image to_rgba(XImage* image) {
    Image out{static_cast<std::uint32_t>(image->width), static_cast<std::uint32_t>(image->height), 4, {}};
    out.pixels.resize(std::size_t{out.width} * out.height * 4);
    // In this common layout pixel 0x112233 lies in memory as 33 22 11 and a padding byte, so the
    // channels can be picked by offset. Other layouts go through XGetPixel, which handles depth
    // and byte order but costs a call per pixel.
    bool packed_bgrx = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
                       image->green_mask == 0x00ff00 && image->blue_mask == 0x0000ff;
    std::uint8_t* o = out.pixels.data();
    for (int y = 0; y < image->height; ++y) {
        // Rows are stepped by bytes_per_line because they may end in padding.
        const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) + std::size_t(y) * image->bytes_per_line;
        for (int x = 0; x < image->width; ++x, o += 4) {
            if (packed_bgrx) {
                o[0] = row[4 * x + 2];
                o[1] = row[4 * x + 1];
                o[2] = row[4 * x];
            } else {
                unsigned long pixel = XGetPixel(image, x, y);
                o[0] = scale_channel(pixel, image->red_mask);
                o[1] = scale_channel(pixel, image->green_mask);
                o[2] = scale_channel(pixel, image->blue_mask);
            }
            // The X image's unused byte carries no dependable alpha, so each pixel is made opaque.
            o[3] = 255;
        }
    }
    return out;
}

// Holds one display connection and the monitors of the latest listing. list_monitors has to
// succeed first: it opens the connection and fills the table that the other two methods index.
class X11ScreenCapture final : public ScreenCaptureFacility {
public:
    ~X11ScreenCapture() override {
        if (display_) XCloseDisplay(display_);
    }

    Result<std::vector<MonitorId>> list_monitors() override {
        if (x11::wayland_session()) return Error("screen capture is not available in a Wayland session");
        if (!display_) {
            display_ = XOpenDisplay(nullptr);
            if (!display_) {
                const char* name = std::getenv("DISPLAY");
                return Error("cannot open X display " + std::string(name ? name : "(DISPLAY is not set)"));
            }
        }
        // Ids are positions in this table, so a new listing may give an old id to another monitor.
        monitors_ = read_monitors();
        std::vector<MonitorId> ids;
        for (std::size_t i = 0; i < monitors_.size(); ++i) ids.push_back(i);
        return ids;
    }

    Result<MonitorInfo> monitor_info(MonitorId monitor) override {
        if (monitor >= monitors_.size()) return Error("unknown monitor");
        return MonitorInfo{monitors_[monitor].primary};
    }

    Result<Image> capture_monitor(MonitorId monitor) override {
        if (!display_ || monitor >= monitors_.size()) return Error("unknown monitor");
        Window root = DefaultRootWindow(display_);
        int screen_width = DisplayWidth(display_, DefaultScreen(display_));
        int screen_height = DisplayHeight(display_, DefaultScreen(display_));
        MonitorArea area = monitors_[monitor];
        // XGetImage fails with BadMatch for a rectangle outside the root window, so both corners
        // are clamped. On a 1920 wide screen a monitor at x 1800 with width 400 gives x0 1800 and
        // x1 1920, an image 120 wide.
        int x0 = std::clamp(area.x, 0, screen_width);
        int y0 = std::clamp(area.y, 0, screen_height);
        int x1 = std::clamp(area.x + area.width, 0, screen_width);
        int y1 = std::clamp(area.y + area.height, 0, screen_height);
        if (x1 <= x0 || y1 <= y0) return Error("the monitor lies outside the screen");

        // Xlib's default error handler ends the process: a failing request is trapped instead.
        XImage* image = nullptr;
        unsigned char failure = Success;
        {
            // XGetImage waits for the server's reply, so its error has arrived by the time
            // first_error is read. The inner block ends the trap before the error text is looked
            // up.
            x11::ErrorTrap trap(display_);
            image = XGetImage(display_, root, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                              AllPlanes, ZPixmap);
            failure = trap.first_error();
        }
        if (!image) return Error(failure != Success ? x11::error_text(display_, failure) : "XGetImage failed");
        auto rgba = to_rgba(image);
        // Frees the pixel data along with the structure; to_rgba has already copied what is
        // needed.
        XDestroyImage(image);
        return rgba;
    }

private:
    std::vector<MonitorArea> read_monitors() {
        Window root = DefaultRootWindow(display_);
        std::vector<MonitorArea> areas;
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        // The monitor request exists from XRandR 1.5 on, so both the extension and its version are
        // checked before it is sent.
        if (XRRQueryExtension(display_, &event_base, &error_base) && XRRQueryVersion(display_, &major, &minor) &&
            (major > 1 || (major == 1 && minor >= 5))) {
            int count = 0;
            // True asks for active monitors only. The result may be null, which the loop and the
            // release both check.
            XRRMonitorInfo* monitors = XRRGetMonitors(display_, root, True, &count);
            for (int i = 0; monitors && i < count; ++i)
                areas.push_back(
                    {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height, monitors[i].primary != 0});
            if (monitors) XRRFreeMonitors(monitors);
        }
        // Without XRandR monitors the whole screen is the one monitor.
        if (areas.empty()) {
            int screen = DefaultScreen(display_);
            // Not marked primary, yet still chosen, because the first listed monitor is the
            // fallback.
            areas.push_back({0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen), false});
        }
        return areas;
    }

    Display* display_ = nullptr;
    std::vector<MonitorArea> monitors_;
};

}  // namespace

std::unique_ptr<ScreenCaptureFacility> make_x11_screen_capture() { return std::make_unique<X11ScreenCapture>(); }

}  // namespace marlinde

namespace marlinde {

// The facility lives for this one call, so its connection closes on return. Constructing it opens
// nothing, which lets a refused mode end without contacting the X server.
Result<Bytes> capture_primary_monitor(CaptureMode mode) {
    auto facility = make_x11_screen_capture();
    return capture_primary_monitor(mode, *facility);
}

}  // namespace marlinde
