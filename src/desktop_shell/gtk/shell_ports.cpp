// The ports that reach the shell's windows and its shortcut, and the restart.
#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "desktop_services/shortcut_status/shortcut_status_json.hpp"
#include "desktop_shell/app_config/app_config.hpp"
#include "desktop_shell/gtk/main_thread.hpp"
#include "desktop_shell/gtk/ports.hpp"
#include "desktop_shell/fatal/fatal.hpp"
#include "desktop_shell/threads/thread_stack.hpp"

namespace marlinde::desktop_shell::gtk {

namespace {

using ShellAccess = std::function<Shell*()>;

// Asks the accessor anew on each call, so a port can be built before there is a shell. An unset
// accessor and one that returns null end in the same error. The pointer stays owned elsewhere.
Result<Shell*> reach(const ShellAccess& access) {
    Shell* shell = access ? access() : nullptr;
    if (!shell) return Error("the window shell is not running");
    return shell;
}

// Calls the shell on the caller's own thread, with no hop to the main thread: delivery to the
// views may start on any thread and returns once the event is queued.
class ShellWebViewEvents final : public desktop_commands::WebViewEvents {
public:
    explicit ShellWebViewEvents(ShellAccess shell) : shell_(std::move(shell)) {}
    Result<void> deliver_to_web_views(std::string_view event, std::string_view payload_json) override {
        Shell* shell = TRY(reach(shell_));
        return shell->deliver_to_web_views(event, payload_json);
    }

private:
    ShellAccess shell_;
};

// Window operations belong to the main thread, so each method looks up the shell on the calling
// thread, then blocks until the main thread has run the operation and handed back its result.
class ShellQuickCaptureWindow final : public desktop_commands::QuickCaptureWindow {
public:
    explicit ShellQuickCaptureWindow(ShellAccess shell) : shell_(std::move(shell)) {}

    Result<void> show() override {
        Shell* shell = TRY(reach(shell_));
        log_message(LogLevel::Info, kQuickCaptureLogTarget, "show quick capture command requested");
        return run_on_main_thread_and_wait([shell] { return shell->show_quick_capture_window(); });
    }

    Result<void> hide() override {
        Shell* shell = TRY(reach(shell_));
        log_message(LogLevel::Info, kQuickCaptureLogTarget, "hide quick capture requested");
        auto hidden = run_on_main_thread_and_wait([shell] { return shell->hide_window(kQuickCaptureWindowLabel); });
        // A failure is logged here and still returned to the caller.
        if (!hidden)
            log_message(LogLevel::Error, kQuickCaptureLogTarget,
                        fmt::format("hide quick capture failed error={}", hidden.error().joined()));
        return hidden;
    }

    Result<void> set_expanded(bool expanded) override {
        Shell* shell = TRY(reach(shell_));
        // The wait covers the request, not the animation: for a visible window going from 280 to
        // 356 the steps run on a thread of their own.
        return run_on_main_thread_and_wait([shell, expanded] { return shell->set_quick_capture_expanded(expanded); });
    }

private:
    ShellAccess shell_;
};

// Holds the shortcut service by reference, so the service must outlive this port.
class ShellGlobalShortcut final : public desktop_commands::GlobalShortcut {
public:
    ShellGlobalShortcut(ShellAccess shell, GlobalShortcutService& service)
            : shell_(std::move(shell)), service_(service) {}

    // Reads the binding alone and never asks for the shell, so it answers even when no shell is
    // running.
    Result<std::string> status_json(shortcut_status::ShortcutBindingState& binding) override {
        return shortcut_status::serialize_shortcut_status(
            shortcut_status::build_shortcut_status(shortcut_status::read_shortcut_binding(binding)));
    }

    Result<std::string> configure_json(shortcut_status::ShortcutBindingState& binding) override {
        Shell* shell = TRY(reach(shell_));
        // A failed registration returns here, before the binding is written, so the binding never
        // names a trigger that this call failed to register.
        TRY(run_on_main_thread_and_wait([this, shell] {
            return register_quick_capture_shortcut(service_, [shell] { return shell->show_quick_capture_window(); });
        }));
        shortcut_status::write_shortcut_binding(binding, std::string(shortcut_status::kActiveTriggerDescription));
        return status_json(binding);
    }

private:
    ShellAccess shell_;
    GlobalShortcutService& service_;
};

// Starts the installed program in place of this one.
class ExecRestarter final : public updates::AppRestarter {
public:
    // On success execv does not return: the new program takes over this process under the same
    // process id, and no destructors run.
    void restart(const std::filesystem::path& program) override {
        log_message(LogLevel::Info, kUpdatesLogTarget, fmt::format("restarting into {}", program.string()));
        // Text still in stdio buffers would be lost with the old process image; null flushes every
        // open output stream.
        std::fflush(nullptr);
        // Must stay alive up to execv, since argv points into its characters.
        const std::string path = program.string();
        // The new program gets its own path as its one argument; the arguments of this run are not
        // passed on.
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        execv(path.c_str(), argv);
        // Reached only when execv failed, for example with ENOENT when the file is gone.
        exit_fatally("restart Marlinde after the update", Error(std::strerror(errno)));
    }
};

}  // namespace

// The body moves to the heap because pthread_create passes just one pointer and this function may
// return before the thread starts.
void spawn_detached_thread(std::function<void()> body) {
    auto* job = new std::function<void()>(std::move(body));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The system refuses stacks below its minimum; a smaller setting gets that minimum.
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(default_thread_stack_size(), PTHREAD_STACK_MIN));
    // No one joins the thread, so the system must release its resources when it ends.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            // From here the thread owns the job and frees it after the body has run; the starting
            // side must not touch it once pthread_create has succeeded.
            std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
            (*work)();
            return nullptr;
        },
        job);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error number instead of setting errno. No thread took the job in
    // that case, so it is deleted here.
    if (started != 0) {
        delete job;
        exit_fatally("failed to spawn thread", Error(std::strerror(started)));
    }
}

std::shared_ptr<desktop_commands::WebViewEvents> make_web_view_events(ShellAccess shell) {
    return std::make_shared<ShellWebViewEvents>(std::move(shell));
}
std::shared_ptr<desktop_commands::QuickCaptureWindow> make_quick_capture_window(ShellAccess shell) {
    return std::make_shared<ShellQuickCaptureWindow>(std::move(shell));
}
std::shared_ptr<desktop_commands::GlobalShortcut> make_global_shortcut(ShellAccess shell, GlobalShortcutService& service) {
    return std::make_shared<ShellGlobalShortcut>(std::move(shell), service);
}
std::shared_ptr<updates::AppRestarter> make_app_restarter() { return std::make_shared<ExecRestarter>(); }

}  // namespace marlinde::desktop_shell::gtk
