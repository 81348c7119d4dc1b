#pragma once
// The blocking pool of the long commands: threads are started on demand when
// every thread is busy, up to a cap, and end after a while without work.
// Long commands may wait on a dialog for as long as the user likes, so a
// fixed number of threads could leave later commands waiting behind them;
// past the cap tasks queue and run in order as threads free up.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace marlinde::desktop_commands {

struct BlockingPoolLimits {
    std::size_t max_threads = 128;
    std::chrono::milliseconds keep_alive = std::chrono::seconds(10);
};

class BlockingPool {
public:
    explicit BlockingPool(BlockingPoolLimits limits = {});
    // Runs every queued task, then joins the threads (a pool destroyed on one
    // of its own threads leaves that thread to finish by itself).
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Queues one task. A thread that cannot be started ends the program.
    // Tasks must not throw; an escaping exception ends the program.
    void submit(std::move_only_function<void()> task);

    std::size_t thread_count() const;

    // Waits until every task queued so far, and each one queued meanwhile,
    // has run, but gives up once a task has run for longer than `per_task`.
    // Answers how many were then still queued or running (0: all have run).
    std::size_t drain(std::chrono::milliseconds per_task);

private:
    struct Shared;
    static void work(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

}  // namespace marlinde::desktop_commands
