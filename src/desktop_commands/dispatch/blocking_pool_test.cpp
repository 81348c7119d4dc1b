#include "desktop_commands/dispatch/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "core/testing/eventually.hpp"

namespace marlinde::desktop_commands {
namespace {

TEST(BlockingPoolTest, GrowsSoThatTasksWaitingOnEachOtherAllRun) {
    // Each task waits until all have started: a pool of fewer threads than
    // tasks would never finish.
    constexpr int kTasks = 24;
    BlockingPool pool;
    std::latch all_started(kTasks);
    std::latch all_done(kTasks);
    for (int i = 0; i < kTasks; ++i) {
        pool.submit([&] {
            all_started.arrive_and_wait();
            all_done.count_down();
        });
    }
    all_done.wait();
    EXPECT_GE(pool.thread_count(), static_cast<std::size_t>(kTasks));
}

TEST(BlockingPoolTest, PastTheCapTasksQueueUntilAThreadIsFree) {
    BlockingPool pool(BlockingPoolLimits{2, std::chrono::milliseconds(50)});
    std::latch release(1);
    std::latch both_blocked(2);
    std::atomic<int> running = 0, most = 0;
    std::latch done(6);
    for (int i = 0; i < 6; ++i) {
        pool.submit([&, i] {
            int now = ++running;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
            if (i < 2) {
                both_blocked.count_down();
                release.wait();
            }
            --running;
            done.count_down();
        });
    }
    both_blocked.wait();
    EXPECT_EQ(pool.thread_count(), 2u);
    release.count_down();
    done.wait();
    EXPECT_EQ(most.load(), 2);
}

TEST(BlockingPoolTest, IdleThreadsEndAndTheDestructorRunsWhatIsQueued) {
    std::atomic<int> ran = 0;
    {
        BlockingPool pool(BlockingPoolLimits{4, std::chrono::milliseconds(20)});
        pool.submit([&] { ++ran; });
        EXPECT_TRUE(marlinde::testing::eventually([&] { return pool.thread_count() == 0; })) << pool.thread_count();
        for (int i = 0; i < 10; ++i) pool.submit([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 11);
}

// With one thread, tasks submitted from many threads at once run one at a
// time, on that thread, each submitter's in the order it submitted them.
TEST(BlockingPoolTest, WithOneThreadTasksRunOneAtATimeInSubmissionOrder) {
    constexpr int kSubmitters = 4;
    constexpr int kTasksEach = 200;
    std::vector<std::vector<int>> seen(kSubmitters);
    std::set<std::thread::id> threads;
    std::atomic<int> running = 0;
    bool overlapped = false;
    {
        BlockingPool loop(BlockingPoolLimits{.max_threads = 1});
        std::vector<std::thread> submitters;
        for (int s = 0; s < kSubmitters; ++s)
            submitters.emplace_back([&, s] {
                for (int i = 0; i < kTasksEach; ++i)
                    loop.submit([&, s, i] {
                        if (running.fetch_add(1) != 0) overlapped = true;
                        threads.insert(std::this_thread::get_id());
                        seen[s].push_back(i);
                        running.fetch_sub(1);
                    });
            });
        for (auto& submitter : submitters) submitter.join();
    }  // The pool's end runs what is queued.
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(threads.size(), 1u);
    for (const auto& order : seen) {
        ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasksEach));
        for (int i = 0; i < kTasksEach; ++i) EXPECT_EQ(order[i], i);
    }
}

// The program's end: what is queued runs, each task as long as it takes
// within its own time; one past it is given up, with those behind it.
TEST(BlockingPoolTest, DrainRunsWhatIsQueuedAndGivesUpOnATaskPastItsTime) {
    BlockingPool worker(BlockingPoolLimits{.max_threads = 1});
    std::atomic<int> ran = 0;
    for (int i = 0; i < 5; ++i)
        worker.submit([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++ran;
        });
    EXPECT_EQ(worker.drain(std::chrono::seconds(60)), 0u);
    EXPECT_EQ(ran.load(), 5);

    std::latch release(1);
    worker.submit([&] { release.wait(); });
    worker.submit([&] { ++ran; });
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(worker.drain(std::chrono::milliseconds(200)), 2u);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(200));
    EXPECT_EQ(ran.load(), 5);
    release.count_down();
    EXPECT_EQ(worker.drain(std::chrono::seconds(60)), 0u);
    EXPECT_EQ(ran.load(), 6);
}

}  // namespace
}  // namespace marlinde::desktop_commands
