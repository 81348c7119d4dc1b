#pragma once
// The command layer's ports on GTK: events to the web views, file dialogs,
// the GIO opener, the quick-capture window and its resize animation, the
// global shortcut's status and registration, and the restart after an update.
#include <functional>
#include <memory>

#include "desktop_commands/dispatch/ports.hpp"
#include "desktop_shell/gtk/shell.hpp"
#include "desktop_shell/shortcut/quick_capture_shortcut.hpp"

namespace marlinde::desktop_shell::gtk {

// The shell is reached through `shell` when a port is used, since the ports
// are built before the application runs. All of them may be called from any
// thread; GTK work is carried out on the main thread.
std::shared_ptr<desktop_commands::WebViewEvents> make_web_view_events(std::function<Shell*()> shell);
std::shared_ptr<desktop_commands::FileDialogs> make_file_dialogs();
std::shared_ptr<desktop_commands::Opener> make_gio_opener();
std::shared_ptr<desktop_commands::QuickCaptureWindow> make_quick_capture_window(std::function<Shell*()> shell);
std::shared_ptr<desktop_commands::GlobalShortcut> make_global_shortcut(std::function<Shell*()> shell,
                                                              GlobalShortcutService& service);
std::shared_ptr<updates::AppRestarter> make_app_restarter();

// Starts a detached thread with the default stack size (threads/thread_stack.hpp);
// a thread that cannot be started is fatal ("failed to spawn thread").
void spawn_detached_thread(std::function<void()> body);

}  // namespace marlinde::desktop_shell::gtk
