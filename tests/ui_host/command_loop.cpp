/*
 * Runs submitted tasks in order on one worker thread; the mutex guards the queue and the ending
 * flag.
 */
#include "ui_host/command_loop.hpp"

namespace marlinde::ui_host {

CommandLoop::CommandLoop() : thread_([this] { run(); }) {}

CommandLoop::~CommandLoop() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

void CommandLoop::submit(std::move_only_function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    queued_.notify_one();
}

void CommandLoop::run() {
    for (;;) {
        std::move_only_function<void()> task;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
            // An empty queue here means ending, so tasks still queued run first.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs unlocked, so a task may submit another.
        task();
    }
}

}  // namespace marlinde::ui_host
