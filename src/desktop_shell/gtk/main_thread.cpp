/*
 * Runs work on the thread recorded by mark_main_thread: inline when already there, otherwise
 * through a heap copy queued on GLib's default main context.
 */
#include "desktop_shell/gtk/main_thread.hpp"

#include <glib.h>

#include <thread>

namespace marlinde::desktop_shell::gtk {

namespace {
// Until it is set it equals no running thread's id, so on_main_thread answers false everywhere.
std::thread::id main_thread_id;
}

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void run_on_main_thread(std::function<void()> work) {
    if (on_main_thread()) {
        work();
        return;
    }
    auto* boxed = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Removing the source after one run also triggers the notify that deletes the box.
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace marlinde::desktop_shell::gtk
