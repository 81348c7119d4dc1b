#include "ui_host/command_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace marlinde::ui_host {
namespace {

// Tasks submitted from many threads at once run one at a time, on one thread,
// each submitter's in the order it submitted them.
TEST(CommandLoopTest, RunsTasksOneAtATimeOnOneThreadInSubmissionOrder) {
    constexpr int kSubmitters = 4;
    constexpr int kTasksEach = 200;
    std::vector<std::vector<int>> seen(kSubmitters);
    std::set<std::thread::id> threads;
    std::atomic<int> running = 0;
    bool overlapped = false;
    {
        CommandLoop loop;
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
    }  // The loop's end waits for what is queued.
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(threads.size(), 1u);
    for (const auto& order : seen) {
        ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasksEach));
        for (int i = 0; i < kTasksEach; ++i) EXPECT_EQ(order[i], i);
    }
}

}  // namespace
}  // namespace marlinde::ui_host
