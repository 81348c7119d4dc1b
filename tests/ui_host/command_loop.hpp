#pragma once
// One thread that runs the commands in the order they came, as the desktop
// program runs them on its main loop: the HTTP threads only carry requests
// and answers. Keeping one thread also keeps one allocator heap warm, where a
// pool hands each list to a thread whose memory has to be faulted in afresh.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace marlinde::ui_host {

class CommandLoop {
public:
    CommandLoop();
    // Runs what is queued, then ends the thread.
    ~CommandLoop();
    CommandLoop(const CommandLoop&) = delete;
    CommandLoop& operator=(const CommandLoop&) = delete;

    void submit(std::move_only_function<void()> task);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::move_only_function<void()>> tasks_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace marlinde::ui_host
