#pragma once
// The window shell on GTK 3 and WebKitGTK: the application, the two windows
// and their web views, the page and asset schemes, the bridge, change events
// to every view, the tray and the window operations the other modules use.
// Everything here runs on the main thread unless a method says otherwise.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "desktop_shell/web_process/web_process_recovery.hpp"

namespace marlinde::desktop_shell::gtk {

// One command call from a page.
struct BridgeCall {
    std::string name;
    std::string args_json;
    std::string window_label;
};
// Answers a call once, from any thread: the result's JSON text, or an error text.
using BridgeAnswer = std::function<void(bool ok, std::string text)>;
// Answers every call once, an unknown command name included.
using CommandHandler = std::function<void(BridgeCall call, BridgeAnswer answer)>;

// Long enough for the main window's first rows to be drawn on a slow
// machine, short against the time before a user first asks for it.
inline constexpr std::chrono::milliseconds kQuickCapturePageDelay{2000};

struct ShellSettings {
    std::string profile;
    // The store's database file: the asset scope lies beside it.
    std::optional<std::filesystem::path> database_path;
    // Persistent web data (local storage) of the views; a stable origin keeps it.
    std::filesystem::path web_data_directory;
    // Whether the shell runs a GtkApplication (the program) or bare windows (tests).
    bool application = true;
    // A web process that ends within this time of its page's last load shows
    // a message instead of loading the page again.
    std::chrono::milliseconds web_process_reload_interval = kWebProcessReloadInterval;
    // How long after the main window's page has loaded the hidden quick-capture
    // page loads (at once when the window is shown earlier).
    std::chrono::milliseconds quick_capture_page_delay = kQuickCapturePageDelay;
    // The main window's page as it is served, from index.html as built (the
    // program writes its first screen into it), handed to `done` from any
    // thread; as built when unset. Called on the main thread, which it must
    // not hold up: the page is served when `done` is called.
    std::function<void(std::string index_html, std::function<void(std::string page)> done)> main_window_document;
    // Called on the main thread once the main window's page has been asked
    // for, before GtkApplication registers: what the document needs can be
    // read from then on while the web process starts, without sharing the
    // processors with the toolkit's own start.
    std::function<void()> main_window_loading;
};

class Shell {
public:
    // gtk_init must have run (or run() will run it).
    static std::unique_ptr<Shell> create(ShellSettings settings);
    ~Shell();

    void set_command_handler(CommandHandler handler);

    // Runs the application: creates the main window when the loop is ready,
    // then calls `setup`; returns the exit status when the application quits
    // (quit(), the session's end, SIGTERM, SIGINT or SIGHUP).
    int run(std::function<void(Shell&)> setup);
    // Hides the windows and ends the loop.
    void quit(int status);

    Result<void> create_main_window();
    Result<void> create_quick_capture_window();
    bool has_window(std::string_view label) const;

    Result<void> show_main_window();
    Result<void> show_existing_quick_capture_window();
    Result<void> focus_quick_capture_window();
    // Creates the quick-capture window when it is gone, shows and focuses it.
    Result<void> show_quick_capture_window();
    Result<void> hide_window(std::string_view label);
    // The height the quick-capture page asks for: 356 expanded, else 280. A
    // visible window animates to a new height on a thread of its own; a
    // hidden one takes it at once, and so does a window shown later while
    // an animation runs.
    Result<void> set_quick_capture_expanded(bool expanded);
    // One step of the quick-capture window's height animation.
    Result<void> set_quick_capture_frame_height(int height);

    // Hands the event to every web view, hidden ones included. Any thread;
    // it returns once the event is queued for the views.
    Result<void> deliver_to_web_views(std::string_view event, std::string_view payload_json);

    // Builds the tray icon and its menu for the profile.
    Result<void> build_tray();
    // Whether a StatusNotifier host is on the session bus now.
    bool tray_host_present();

    // For tests: the web view of a window (a WebKitWebView*), or null.
    void* web_view(std::string_view label) const;
    void* window(std::string_view label) const;

    struct Impl;

private:
    explicit Shell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace marlinde::desktop_shell::gtk
