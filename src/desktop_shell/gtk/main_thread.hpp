#pragma once
// Work handed to the GTK main thread from any thread.
#include <functional>
#include <future>
#include <type_traits>

namespace marlinde::desktop_shell::gtk {

// Marks the calling thread as the one that runs the default main context;
// called once at start-up, before any other thread exists.
void mark_main_thread();
bool on_main_thread();

// Runs `work` on the main thread: at once when called there, else queued.
void run_on_main_thread(std::function<void()> work);

// Runs `work` on the main thread and waits for its result.
template <class F>
auto run_on_main_thread_and_wait(F&& work) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread()) return work();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto result = task->get_future();
    run_on_main_thread([task] { (*task)(); });
    return result.get();
}

}  // namespace marlinde::desktop_shell::gtk
