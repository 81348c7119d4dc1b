#pragma once
// The eased height animation of the quick-capture window: twelve steps of an
// ease-out cubic, 12 ms apart, each applied on the main thread. A process-wide
// generation counter lets only the newest request go on resizing.
#include <atomic>
#include <cstdint>
#include <functional>

#include "core/error.hpp"

namespace marlinde::desktop_shell {

inline constexpr int kQuickCaptureCollapsedHeight = 280;
inline constexpr int kQuickCaptureExpandedHeight = 356;
inline constexpr int kQuickCaptureResizeSteps = 12;
inline constexpr int kQuickCaptureResizeStepMs = 12;

// The counter every request increments; its new value is the request's generation.
std::uint64_t next_quick_capture_resize_generation();
std::uint64_t current_quick_capture_resize_generation();

struct QuickCaptureResize {
    int from = 0;
    int to = 0;
};

// 280 → 356 when expanding, 356 → 280 when collapsing, always from the fixed start.
QuickCaptureResize quick_capture_resize_for(bool expanded);

// from + (to - from) * (1 - (1 - step/12)^3), rounded; exactly `to` at step 12.
int quick_capture_frame_height(const QuickCaptureResize& resize, int step);

// Queues one height for the main thread; an error when it cannot be queued.
using QueueFrameHeight = std::function<Result<void>(int height)>;
using SleepMs = std::function<void(int ms)>;

// The resize thread's body: stops before a step once a newer generation
// exists, or when a step cannot be queued (logged).
void animate_quick_capture_resize(std::uint64_t generation, QuickCaptureResize resize, const QueueFrameHeight& queue,
                                  const SleepMs& sleep);

}  // namespace marlinde::desktop_shell
