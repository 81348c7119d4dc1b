#pragma once
// The shell's state, shared by its GTK source files only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>

#include "desktop_shell/app_config/app_config.hpp"
#include "desktop_shell/asset_scope/asset_scope.hpp"
#include "desktop_shell/gtk/shell.hpp"
#include "desktop_shell/quick_capture/quick_capture_resize.hpp"
#include "desktop_shell/web_process/web_process_recovery.hpp"

namespace marlinde::desktop_shell::gtk {

struct ShellView {
    std::string label;
    std::string page_url;
    GtkWidget* window = nullptr;  // owned by GTK; null once destroyed
    // The window's child: the web view, and over it the message shown when
    // its web process ended again right after a reload.
    GtkWidget* overlay = nullptr;
    GtkWidget* crash_message = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    Shell::Impl* shell = nullptr;
    // The page the view is still to load; empty once it has been asked to.
    std::string pending_page;
    // The main window's page has loaded and had its first display's time:
    // the quick-capture page may load now.
    bool first_display_over = false;
    WebProcessRecovery recovery;
};

// What the quick-capture resize threads and queued steps share with the
// shell. `shell` is cleared when the shell goes; both happen on the main thread.
struct QuickCaptureSizing {
    QuickCaptureHeight height;
    Shell::Impl* shell = nullptr;
};

struct Shell::Impl {
    Shell* owner = nullptr;
    ShellSettings settings;
    AssetScope asset_scope;
    GtkApplication* application = nullptr;
    WebKitWebContext* context = nullptr;
    CommandHandler command_handler;
    std::map<std::string, std::unique_ptr<ShellView>, std::less<>> views;
    // The main window's view while run() waits for "activate" to build its window.
    std::unique_ptr<ShellView> early_main_view;
    std::function<void(Shell&)> setup;
    int exit_status = 0;
    bool started = false;
    std::shared_ptr<QuickCaptureSizing> quick_capture_sizing = std::make_shared<QuickCaptureSizing>();
    int quick_capture_applied_height = kQuickCaptureCollapsedHeight;
    bool quick_capture_correction_queued = false;
    // The wait after the main page's load before the quick-capture page loads.
    guint quick_capture_page_timer = 0;
    // The tray icon's folder once the tray is built; removed when run() ends.
    std::filesystem::path tray_folder;

    ShellView* find(std::string_view label) const {
        auto found = views.find(label);
        return found == views.end() || !found->second->window ? nullptr : found->second.get();
    }
};

// web_context.cpp: the context with its persistent data, the two schemes.
Result<void> create_web_context(Shell::Impl& shell);
// bridge.cpp: the view's content manager with the user script and the handler.
WebKitUserContentManager* create_bridge(ShellView& view);
void deliver_script(ShellView& view, const std::string& script);
// Drag-and-drop of files onto the view, reported to the page.
void watch_file_drags(ShellView& view);
// tooltips.cpp: no tooltip from a click until the pointer moves on.
void hold_tooltips_on_click(ShellView& view);
// window_operations.cpp
Result<void> run_window_operation(ShellView& view, int action);
// clipboard.cpp: reads an image and answers with the bridge reply text.
void read_clipboard_image(std::function<void(bool ok, std::string text)> answer);
// navigation: refuses every page that is not ours.
void guard_navigation(ShellView& view);

}  // namespace marlinde::desktop_shell::gtk
