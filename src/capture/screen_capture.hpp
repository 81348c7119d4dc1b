#pragma once
// Screenshots of the primary monitor, as PNG bytes for a capture draft. The
// platform's facility sits behind a small interface so that the choice of
// monitor can be exercised without a display.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/assets/bytes.hpp"
#include "core/assets/image_codec.hpp"
#include "core/error.hpp"
#include "core/records/capture.hpp"

namespace marlinde {

using MonitorId = std::uint64_t;

struct MonitorInfo {
    bool primary = false;
};

class ScreenCaptureFacility {
public:
    virtual ~ScreenCaptureFacility() = default;
    // Monitors in the facility's own enumeration order.
    virtual Result<std::vector<MonitorId>> list_monitors() = 0;
    virtual Result<MonitorInfo> monitor_info(MonitorId monitor) = 0;
    // The monitor's whole area at its pixel resolution, 8-bit RGBA.
    virtual Result<Image> capture_monitor(MonitorId monitor) = 0;
};

// The X11 (XRandR) facility; it refuses to work in a Wayland session, where
// the X server would not see the screen's contents.
std::unique_ptr<ScreenCaptureFacility> make_x11_screen_capture();

// Refuses the modes that are no screen capture, captures the primary monitor
// (else the first listed) and encodes it as PNG.
Result<Bytes> capture_primary_monitor(CaptureMode mode, ScreenCaptureFacility& facility);
Result<Bytes> capture_primary_monitor(CaptureMode mode);

struct CapturedImage {
    Bytes png;  // unchanged from the capture
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decodes the capture's PNG for its size; the bytes are handed back as given.
Result<CapturedImage> decode_captured_image(Bytes png);

}  // namespace marlinde
