#pragma once
// What the desktop commands reach outside the process: of the window shell,
// delivery of events to the web views, file dialogs, the opener, screen
// capture, the quick-capture window, the global shortcut and the restart
// after an update (the GTK shell implements them; tests and the UI test host
// use the fakes in testing/); and HTTP and Cloud Sync's token store, backend
// and authentication clients. The program builds them once at start-up.
// Every method may be called from any thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/screen_capture.hpp"
#include "commands/application/cloud_sync_services.hpp"
#include "core/error.hpp"
#include "desktop_services/shortcut_status/shortcut_status.hpp"
#include "desktop_services/updates/update_install.hpp"
#include "net/http_transport.hpp"

namespace marlinde::desktop_commands {

// Delivers one event to every web view of the application, shown or hidden.
// A failure keeps the event from the native listeners too.
class WebViewEvents {
public:
    virtual ~WebViewEvents() = default;
    virtual Result<void> deliver_to_web_views(std::string_view event, std::string_view payload_json) = 0;
};

// One entry chosen in a file dialog: a local path, or a URL such as
// "file:///home/a/b.zip" (the commands turn it into a path).
struct DialogEntry {
    std::string text;
    bool operator==(const DialogEntry&) const = default;
};

// The chosen entries, or nullopt when the user cancelled.
using DialogSelection = std::optional<std::vector<DialogEntry>>;
// Runs at most once, on any thread. A dialog that drops it without running it
// (it could not be shown) ends the command's wait with a "receive" error.
using DialogCallback = std::function<void(DialogSelection)>;

struct FileFilter {
    std::string name;                     // "Marlinde backup"
    std::vector<std::string> extensions;  // without the dot: "zip"
    bool operator==(const FileFilter&) const = default;
};

struct SaveDialogRequest {
    std::vector<FileFilter> filters;
    std::string proposed_name;
};

struct OpenDialogRequest {
    std::vector<FileFilter> filters;  // empty: any file
    bool multiple = false;
};

// The system's file dialogs, with no title, starting folder or owner window.
// They are shown without waiting; `done` receives the outcome.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual void show_save_dialog(SaveDialogRequest request, DialogCallback done) = 0;
    virtual void show_open_dialog(OpenDialogRequest request, DialogCallback done) = 0;
};

// Hands a URL or a file to the system's default handler. Files go as a
// file:// URI through GIO, never through a shell; neither call waits for the
// opened program. Errors carry the system's own text.
class Opener {
public:
    virtual ~Opener() = default;
    virtual Result<void> open_url(std::string_view url) = 0;
    virtual Result<void> open_path(const std::filesystem::path& path) = 0;
};

// The quick-capture window. The commands check the calling window's label
// before calling; each method logs its own lines under
// marlinde_desktop::quick_capture and answers the error to report.
class QuickCaptureWindow {
public:
    virtual ~QuickCaptureWindow() = default;
    // Creates the window hidden when it is gone, then shows and focuses it.
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    // Starts the height animation (280 to 356 expanded, back when not) on a
    // thread of its own and returns at once; a newer request takes over.
    virtual Result<void> set_expanded(bool expanded) = 0;
};

// The global shortcut. Both answer the `ShortcutStatus` record's JSON text.
class GlobalShortcut {
public:
    virtual ~GlobalShortcut() = default;
    virtual Result<std::string> status_json(shortcut_status::ShortcutBindingState& binding) = 0;
    // Registers the quick-capture shortcut again (on the main thread, waited
    // for); fails with the registration's error.
    virtual Result<std::string> configure_json(shortcut_status::ShortcutBindingState& binding) = 0;
};

// Everything the commands reach outside the process's own state. A port left
// empty makes the commands that need it fail with a clear error.
struct DesktopPorts {
    std::shared_ptr<WebViewEvents> web_views;
    std::shared_ptr<FileDialogs> dialogs;
    std::shared_ptr<Opener> opener;
    std::shared_ptr<ScreenCaptureFacility> screen;
    std::shared_ptr<QuickCaptureWindow> quick_capture;
    std::shared_ptr<GlobalShortcut> shortcut;
    // A transport for each feedback post (the program's: make_curl_http_transport).
    net::HttpTransportFactory http;
    // A transport for each update check and each install's download, so that
    // neither waits for the other (the program's: make_curl_http_transport).
    net::HttpTransportFactory update_http;
    std::shared_ptr<updates::AppRestarter> restarter;
    // The token store, the backend and the authentication service's clients
    // (the program's: the Secret Service over `http`).
    application::CloudSyncServices cloud_sync;
};

}  // namespace marlinde::desktop_commands
