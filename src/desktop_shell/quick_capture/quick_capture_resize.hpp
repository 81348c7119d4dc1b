#pragma once
// The quick-capture window's height: what its content asks for (280, or 356
// while attachments are listed) and the eased animation between the two:
// twelve steps of an ease-out cubic, 12 ms apart, each applied on the main
// thread. Every request takes a new generation, so only the newest one goes
// on resizing.
#include <atomic>
#include <cstdint>
#include <functional>

#include "core/error.hpp"

namespace marlinde::desktop_shell {

inline constexpr int kQuickCaptureCollapsedHeight = 280;
inline constexpr int kQuickCaptureExpandedHeight = 356;
inline constexpr int kQuickCaptureResizeSteps = 12;
inline constexpr int kQuickCaptureResizeStepMs = 12;

struct QuickCaptureResize {
    int from = 0;
    int to = 0;
};

// 280 → 356 when expanding, 356 → 280 when collapsing, always from the fixed start.
QuickCaptureResize quick_capture_resize_for(bool expanded);

// from + (to - from) * (1 - (1 - step/12)^3), rounded; exactly `to` at step 12.
int quick_capture_frame_height(const QuickCaptureResize& resize, int step);

// The height the window's content asks for and the newest request's
// generation. Any thread.
class QuickCaptureHeight {
public:
    // Records what the content asks for; the new value is the request's generation.
    std::uint64_t request(bool expanded);
    // Ends whatever animation runs (its generation is no longer the newest),
    // so the caller can set the height asked for at once.
    void stop_animation() { generation_.fetch_add(1); }

    std::uint64_t generation() const { return generation_.load(); }
    int asked() const { return asked_.load(); }

private:
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<int> asked_{kQuickCaptureCollapsedHeight};
};

// Queues one height for the main thread; an error when it cannot be queued.
using QueueFrameHeight = std::function<Result<void>(int height)>;
using SleepMs = std::function<void(int ms)>;

// The resize thread's body: stops before a step once `height` has a newer
// generation, or when a step cannot be queued (logged).
void animate_quick_capture_resize(const QuickCaptureHeight& height, std::uint64_t generation, QuickCaptureResize resize,
                                  const QueueFrameHeight& queue, const SleepMs& sleep);

}  // namespace marlinde::desktop_shell
