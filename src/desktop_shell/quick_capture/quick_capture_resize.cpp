/*
 * Computes the eased heights of a resize and plays them step by step. A request stores the wanted
 * height and takes a new generation number, which the animation loop compares before each step, so
 * an older loop ends by itself without a lock.
 */
#include "desktop_shell/quick_capture/quick_capture_resize.hpp"

#include <fmt/format.h>
#include <cmath>

#include "core/log.hpp"
#include "core/log_targets.hpp"

namespace marlinde::desktop_shell {

QuickCaptureResize quick_capture_resize_for(bool expanded) {
    return expanded ? QuickCaptureResize{kQuickCaptureCollapsedHeight, kQuickCaptureExpandedHeight}
                    : QuickCaptureResize{kQuickCaptureExpandedHeight, kQuickCaptureCollapsedHeight};
}

int quick_capture_frame_height(const QuickCaptureResize& resize, int step) {
    if (step >= kQuickCaptureResizeSteps) return resize.to;
    const double t = static_cast<double>(step) / kQuickCaptureResizeSteps;
    const double eased = 1.0 - std::pow(1.0 - t, 3.0);
    // Step 6 from 280 to 356: t = 0.5, eased = 0.875, 280 + 66.5 = 346.5, rounded to 347.
    return static_cast<int>(std::lround(resize.from + (resize.to - resize.from) * eased));
}

std::uint64_t QuickCaptureHeight::request(bool expanded) {
    asked_.store(expanded ? kQuickCaptureExpandedHeight : kQuickCaptureCollapsedHeight);
    // fetch_add returns the old value, so adding 1 gives this request's own number even when
    // threads compete.
    return generation_.fetch_add(1) + 1;
}

void animate_quick_capture_resize(const QuickCaptureHeight& height, std::uint64_t generation, QuickCaptureResize resize,
                                  const QueueFrameHeight& queue, const SleepMs& sleep) {
    for (int step = 1; step <= kQuickCaptureResizeSteps; ++step) {
        if (height.generation() != generation) return;
        auto queued = queue(quick_capture_frame_height(resize, step));
        if (!queued) {
            log_message(LogLevel::Error, kQuickCaptureLogTarget,
                        fmt::format("dispatch resize quick capture frame failed error={}", queued.error().joined()));
            return;
        }
        // No wait follows the last step: 11 pauses of 12 ms, 132 ms in all.
        if (step < kQuickCaptureResizeSteps) sleep(kQuickCaptureResizeStepMs);
    }
}

}  // namespace marlinde::desktop_shell
