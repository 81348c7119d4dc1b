/*
 * Turns a capture mode into PNG bytes in one pass over a facility: the mode is checked first, then
 * the monitors are listed, one is chosen, its pixels are taken and encoded. Errors from listing,
 * capturing and encoding are wrapped with the name of their stage.
 */
#include "capture/screen_capture.hpp"

namespace marlinde {
namespace {

// Needs a non-empty list, because front() of an empty vector is undefined; the caller tests for
// that first. The first primary monitor in listing order ends the search.
Result<MonitorId> choose_monitor(ScreenCaptureFacility& facility, const std::vector<MonitorId>& monitors) {
    for (MonitorId monitor : monitors) {
        // A monitor whose information cannot be read counts as not primary.
        auto info = facility.monitor_info(monitor);
        if (info && info->primary) return monitor;
    }
    return monitors.front();
}

}  // namespace

Result<Bytes> capture_primary_monitor(CaptureMode mode, ScreenCaptureFacility& facility) {
    switch (mode) {
        case CaptureMode::Area: return Error("area selection capture is not supported on this platform yet");
        case CaptureMode::Window: return Error("window selection capture is not supported on this platform yet");
        case CaptureMode::File: return Error("file attachments are not screen captures");
        case CaptureMode::Screen:
        case CaptureMode::Paste: break;
    }
    auto monitors = TRY(context(facility.list_monitors(), "list monitors"));
    if (monitors.empty()) return Error("no monitor found");
    MonitorId chosen = TRY(choose_monitor(facility, monitors));
    auto image = TRY(context(facility.capture_monitor(chosen), "capture primary monitor"));
    return context(encode_png_rgba8(image), "encode captured image as PNG");
}

Result<CapturedImage> decode_captured_image(Bytes png) {
    auto image = TRY(context(decode_image(png), "decode captured image"));
    return CapturedImage{std::move(png), image.width, image.height};
}

}  // namespace marlinde
