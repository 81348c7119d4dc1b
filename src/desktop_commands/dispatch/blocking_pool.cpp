#include "desktop_commands/dispatch/blocking_pool.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace marlinde::desktop_commands {
namespace {
// The pool whose worker the current thread is, if any.
thread_local const void* current_pool = nullptr;
}  // namespace

struct BlockingPool::Shared {
    BlockingPoolLimits limits;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;  // a thread ended, or a task did
    std::deque<std::move_only_function<void()>> queue;
    // When each task running now began.
    std::multiset<std::chrono::steady_clock::time_point> running;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
};

BlockingPool::BlockingPool(BlockingPoolLimits limits) : shared_(std::make_shared<Shared>()) {
    shared_->limits = limits;
    if (shared_->limits.max_threads == 0) shared_->limits.max_threads = 1;
}

BlockingPool::~BlockingPool() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_all();
    // A worker running this destructor counts itself out; it ends by itself.
    std::size_t own = current_pool == shared_.get() ? 1 : 0;
    shared_->ended.wait(lock, [&] { return shared_->threads <= own; });
}

void BlockingPool::submit(std::move_only_function<void()> task) {
    std::unique_lock lock(shared_->mutex);
    shared_->queue.push_back(std::move(task));
    // Every idle thread may already be claimed by a task queued before.
    if (shared_->queue.size() <= shared_->idle || shared_->threads >= shared_->limits.max_threads) {
        shared_->wake.notify_one();
        return;
    }
    ++shared_->threads;
    lock.unlock();
    try {
        std::thread(work, shared_).detach();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "failed to spawn blocking pool thread: %s\n", error.what());
        std::abort();
    }
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->threads;
}

std::size_t BlockingPool::drain(std::chrono::milliseconds per_task) {
    std::unique_lock lock(shared_->mutex);
    // A task queued while none runs has its thread on the way; it gets the same time.
    auto none_running_since = std::chrono::steady_clock::now();
    for (;;) {
        if (shared_->queue.empty() && shared_->running.empty()) return 0;
        auto now = std::chrono::steady_clock::now();
        if (!shared_->running.empty()) none_running_since = now;
        auto limit = (shared_->running.empty() ? none_running_since : *shared_->running.begin()) + per_task;
        if (limit <= now) return shared_->queue.size() + shared_->running.size();
        shared_->ended.wait_until(lock, limit);
    }
}

void BlockingPool::work(std::shared_ptr<Shared> shared) {
    current_pool = shared.get();
    std::unique_lock lock(shared->mutex);
    for (;;) {
        if (shared->queue.empty()) {
            if (shared->stopping) break;
            ++shared->idle;
            bool woke = shared->wake.wait_for(lock, shared->limits.keep_alive,
                                              [&] { return !shared->queue.empty() || shared->stopping; });
            --shared->idle;
            if (!woke) break;
            continue;
        }
        auto task = std::move(shared->queue.front());
        shared->queue.pop_front();
        auto began = shared->running.insert(std::chrono::steady_clock::now());
        lock.unlock();
        task();
        task = nullptr;  // its captures go before the pool may be declared idle
        lock.lock();
        shared->running.erase(began);
        shared->ended.notify_all();
    }
    --shared->threads;
    shared->ended.notify_all();
}

}  // namespace marlinde::desktop_commands
