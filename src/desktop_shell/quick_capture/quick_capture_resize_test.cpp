/*
 * Drives the quick-capture resize animation with recording callbacks in place of the event loop
 * and the clock, so every step height and every wait can be checked without real delays. A request
 * on QuickCaptureHeight yields a generation, which the animation is given together with its start
 * and end heights. Whether it may go on depends on that generation still being the current one,
 * and the tests change it from inside the wait callback, between two steps.
 */
#include "desktop_shell/quick_capture/quick_capture_resize.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/testing/log_capture.hpp"

namespace marlinde::desktop_shell {
namespace {

TEST(QuickCaptureResizeTest, EasesOutInTwelveStepsEndingExactlyAtTheTarget) {
    QuickCaptureHeight height;
    std::vector<int> heights;
    std::vector<int> sleeps;
    // The request sets the asked height at once, before any step has run, so asked() is already
    // 356 here.
    const auto generation = height.request(true);
    EXPECT_EQ(height.asked(), 356);
    animate_quick_capture_resize(
        height, generation, quick_capture_resize_for(true),
        [&](int step_height) {
            heights.push_back(step_height);
            return ok();
        },
        [&](int ms) { sleeps.push_back(ms); });
    ASSERT_EQ(heights.size(), 12u);
    EXPECT_EQ(heights.front(), 297);  // 280 + 76 * (1 - (11/12)^3), rounded
    EXPECT_EQ(heights.back(), 356);
    for (std::size_t i = 1; i < heights.size(); ++i) EXPECT_GE(heights[i], heights[i - 1]);
    // Twelve steps need only eleven waits of 12 ms, because nothing follows the last height.
    EXPECT_EQ(sleeps, std::vector<int>(11, 12));

    const auto collapse = quick_capture_resize_for(false);
    EXPECT_EQ(collapse.from, 356);
    // Step 12 of 12 has an eased share of exactly 1, so the collapse ends at 356 - 76 = 280 with
    // no rounding left over.
    EXPECT_EQ(quick_capture_frame_height(collapse, 12), 280);
}

TEST(QuickCaptureResizeTest, ANewerRequestStopsTheOlderAnimationBeforeItsNextStep) {
    QuickCaptureHeight height;
    const auto first = height.request(true);
    std::vector<int> older;
    std::vector<int> newer;
    animate_quick_capture_resize(
        height, first, quick_capture_resize_for(true),
        [&](int step_height) {
            older.push_back(step_height);
            return ok();
        },
        [&](int) {
            // The whole second animation runs nested inside the older one's third wait. When that
            // wait returns, the older generation is stale, so no fourth step is queued and this
            // condition cannot hold again.
            if (older.size() == 3) {
                const auto second = height.request(false);
                animate_quick_capture_resize(
                    height, second, quick_capture_resize_for(false),
                    [&](int step_height) {
                        newer.push_back(step_height);
                        return ok();
                    },
                    [](int) {});
            }
        });
    EXPECT_EQ(older.size(), 3u);
    ASSERT_EQ(newer.size(), 12u);
    EXPECT_EQ(newer.back(), 280);
    EXPECT_EQ(height.asked(), 280);
}

TEST(QuickCaptureResizeTest, StoppingTheAnimationKeepsTheHeightAskedFor) {
    QuickCaptureHeight height;
    const auto generation = height.request(true);
    std::vector<int> steps;
    animate_quick_capture_resize(
        height, generation, quick_capture_resize_for(true),
        [&](int step_height) {
            steps.push_back(step_height);
            return ok();
        },
        [&](int) {
            // Stopping during the second wait ends the run after two steps. It moves the
            // generation on, as a new request would, but leaves the asked height at 356.
            if (steps.size() == 2) height.stop_animation();
        });
    EXPECT_EQ(steps.size(), 2u);
    EXPECT_NE(height.generation(), generation);
    EXPECT_EQ(height.asked(), 356);
}

TEST(QuickCaptureResizeTest, AStepThatCannotBeQueuedEndsTheAnimationWithAnErrorLine) {
    marlinde::testing::LogCapture log;
    QuickCaptureHeight height;
    int queued = 0;
    animate_quick_capture_resize(
        height, height.request(true), quick_capture_resize_for(true),
        [&](int) -> Result<void> {
            if (++queued == 2) return Error("event loop is gone");
            return ok();
        },
        [](int) {});
    // The failure at step 2 is final: the remaining ten steps are not attempted, and exactly one
    // error line is logged.
    EXPECT_EQ(queued, 2);
    ASSERT_EQ(log.at(LogLevel::Error).size(), 1u);
    EXPECT_EQ(log.at(LogLevel::Error)[0].message,
              "dispatch resize quick capture frame failed error=event loop is gone");
}

TEST(QuickCaptureResizeTest, ConcurrentRequestsEachGetTheirOwnGeneration) {
    QuickCaptureHeight height;
    // Sized before the threads start, so the vector is not reallocated while they write. Thread t
    // fills only slots t * 1000 to t * 1000 + 999, which keeps the writes apart without a lock.
    std::vector<std::uint64_t> generations(8 * 1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) generations[t * 1000 + i] = height.request(i % 2 == 0);
        });
    for (auto& thread : threads) thread.join();
    std::sort(generations.begin(), generations.end());
    // After sorting, equal generations would stand side by side, so finding no adjacent pair
    // proves all 8000 distinct.
    EXPECT_EQ(std::adjacent_find(generations.begin(), generations.end()), generations.end());
}

}  // namespace
}  // namespace marlinde::desktop_shell
