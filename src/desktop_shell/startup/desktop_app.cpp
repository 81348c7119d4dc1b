#include "desktop_shell/startup/desktop_app.hpp"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "capture/screen_capture.hpp"
#include "core/database_file/open_files.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/profile.hpp"
#include "core/store.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "desktop_commands/dispatch/app_state.hpp"
#include "desktop_services/logging/crash_hook.hpp"
#include "desktop_services/logging/glib_log_writer.hpp"
#include "desktop_services/logging/logger.hpp"
#include "desktop_shell/app_config/app_config.hpp"
#include "desktop_shell/embedded_ui/embedded_ui.hpp"
#include "desktop_shell/fatal/fatal.hpp"
#include "desktop_shell/first_screen/first_screen.hpp"
#include "desktop_shell/first_screen/interface_font.hpp"
#include "desktop_shell/gtk/ports.hpp"
#include "desktop_shell/gtk/shell.hpp"
#include "desktop_shell/shortcut/x11_global_shortcut.hpp"
#include "desktop_shell/startup/desktop_runtime.hpp"
#include "desktop_shell/startup/setup_hook.hpp"
#include "marlinde/build_settings.hpp"
#include "net/curl_http_transport.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::desktop_shell {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextBuild {
    DesktopRuntime* runtime = nullptr;
    Result<gtk::ShellSettings> settings = Error("the application context was not built");
};

// The main window's first documents. The first is read once the page has
// been asked for, while the web process starts: begun earlier, its reads
// shared the processors with GTK's start and the web view's creation, both
// on the way to the first row. A page loaded again (its web process ended)
// reads the store as it is then, on the store worker. Never on the main
// thread, which the store's lock must not hold up. The whole lists are not
// read ahead: the page asks for them only after its first paint, and reading
// them meanwhile slowed that paint.
class FirstDocuments : public std::enable_shared_from_this<FirstDocuments> {
public:
    FirstDocuments(std::shared_ptr<desktop_commands::AppHandle> app, std::shared_ptr<LocalStore> store,
                   Result<FirstScreenTemplate> screen)
        : app_(std::move(app)), store_(std::move(store)), screen_(std::move(screen)) {}

    // The shell calls these two on the main thread.
    void begin() {
        if (begun_) return;
        begun_ = true;
        // The locale's data and the font configuration load meanwhile.
        clock_time_ = std::async(std::launch::async, locale_clock_time).share();
        interface_font_ = std::async(std::launch::async, [] { return interface_font_installed(); }).share();
        first_ = std::async(std::launch::async, [self = shared_from_this()] { return self->read(); }).share();
    }

    void serve(std::string index_html, std::function<void(std::string)> done) {
        begin();
        const bool again = served_;
        served_ = true;
        if (!again && ready(first_))
            return done(main_window_document(std::move(index_html), first_.get(), interface_font()));
        app_->store_worker().submit([self = shared_from_this(), again, index_html = std::move(index_html),
                                     done = std::move(done)]() mutable {
            Result<std::string> screen = again ? self->read() : self->first_.get();
            done(main_window_document(std::move(index_html), screen, self->interface_font()));
        });
    }

private:
    template <typename T>
    static bool ready(const std::shared_future<T>& future) {
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // The page is never held up for it: a font configuration still loading
    // (its caches being rebuilt, say) leaves the page's own font list.
    bool interface_font() const { return !ready(interface_font_) || interface_font_.get(); }

    Result<std::string> read() const {
        // A template that does not fit serves the page as built, logged with the document.
        if (!screen_) return screen_.error();
        return read_first_screen(*store_, *screen_, [this] { return clock_time_.get(); });
    }

    std::shared_ptr<desktop_commands::AppHandle> app_;
    std::shared_ptr<LocalStore> store_;
    const Result<FirstScreenTemplate> screen_;
    bool begun_ = false;
    bool served_ = false;
    std::shared_future<ClockTime> clock_time_;
    std::shared_future<bool> interface_font_;
    std::shared_future<Result<std::string>> first_;
};

// The application context: the shell's settings and the embedded page it
// opens first, which must be present in this build.
Result<gtk::ShellSettings> build_app_context(const DesktopRuntime& runtime) {
    auto index = find_embedded_ui_asset("/index.html");
    if (!index) return index.error();
    if (!*index) return Error("the embedded web UI has no index.html");
    gtk::ShellSettings settings;
    settings.profile = runtime.profile.name;
    std::shared_ptr<LocalStore> store = runtime.app->state().app->store;
    settings.database_path = store->database_path();
    auto first_screen = find_embedded_ui_asset(kFirstScreenTemplatePath);
    Result<FirstScreenTemplate> screen =
        first_screen && *first_screen ? parse_first_screen_template((*first_screen)->bytes)
                                      : Result<FirstScreenTemplate>(Error("the embedded web UI has no first screen"));
    // Lives as long as the process: the shell and the store worker call into it.
    auto documents = std::make_shared<FirstDocuments>(runtime.app, store, std::move(screen));
    settings.main_window_loading = [documents] { documents->begin(); };
    settings.main_window_document = [documents](std::string index_html, std::function<void(std::string)> done) {
        documents->serve(std::move(index_html), std::move(done));
    };
    settings.web_data_directory =
        logging::desktop_log_directory(kAppIdentifier).parent_path() / "webview" / runtime.profile.name;
    return settings;
}

gtk::ShellSettings build_app_context_on_thread(DesktopRuntime& runtime) {
    ContextBuild build{&runtime};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextThreadStack);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            pthread_setname_np(pthread_self(), "app-context");
            auto& job = *static_cast<ContextBuild*>(data);
            job.settings = build_app_context(*job.runtime);
            return nullptr;
        },
        &build);
    pthread_attr_destroy(&attributes);
    if (started != 0) exit_fatally("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (!build.settings) {
        std::fputs(fmt::format("the generated application context failed during creation: {}\n",
                               build.settings.error().joined())
                       .c_str(),
                   stderr);
        std::fflush(nullptr);
        std::_Exit(kFatalExitStatus);
    }
    return std::move(*build.settings);
}

// Nothing the page sent is dropped at the end: the main loop has ended, so
// no call comes any more, and the store commands queued before run first.
// Then the last look at the database: a file replaced a moment ago takes the
// notice's path (its logs set aside), the others' logs are truncated.
void finish_before_exit(DesktopRuntime& runtime) {
    if (std::size_t given_up = runtime.app->finish_store_work())
        log_message(LogLevel::Error, kStartupLogTarget,
                    fmt::format("quit: {} store commands did not finish in time and were given up", given_up));
    database_file::settle_open_files();
    log_message(LogLevel::Info, kStartupLogTarget, "quit: queued store work finished");
}

}  // namespace

int run_desktop_app() {
    auto profile = resolve_runtime_profile();
    if (!profile) exit_fatally("resolve marlinde runtime profile", profile.error());
    logging::install_crash_hook(profile->name, build::kAppVersion);

    auto store = open_local_store();
    if (!store) exit_fatally("open marlinde local database", store.error());

    auto runtime = std::make_unique<DesktopRuntime>();
    runtime->profile = *profile;
    store->keep_list_answers();
    auto app_state = desktop_commands::make_app_state(std::make_shared<LocalStore>(std::move(*store)));
    runtime->sync_run_state = app_state->sync_run_state;

    runtime->logger = logging::open_desktop_logger(kAppIdentifier);
    logging::install_glib_log_writer();

    // The managed state, the shortcut service and the command layer's ports.
    runtime->shortcut = make_x11_global_shortcut();
    DesktopRuntime* reach = runtime.get();
    auto shell = [reach]() -> gtk::Shell* { return reach->shell.get(); };
    desktop_commands::DesktopPorts ports;
    ports.web_views = gtk::make_web_view_events(shell);
    ports.dialogs = gtk::make_file_dialogs();
    ports.opener = gtk::make_gio_opener();
    ports.screen = make_x11_screen_capture();
    ports.quick_capture = gtk::make_quick_capture_window(shell);
    ports.shortcut = gtk::make_global_shortcut(shell, *runtime->shortcut);
    ports.http = net::make_curl_http_transport;
    ports.update_http = net::make_curl_http_transport;
    ports.restarter = gtk::make_app_restarter();
    ports.cloud_sync = application::cloud_sync_services(std::make_shared<sync::SecretServiceTokenStore>(), ports.http);
    runtime->app =
        std::make_shared<desktop_commands::AppHandle>(desktop_commands::ManagedState{std::move(app_state)},
                                                      std::move(ports), desktop_commands::process_desktop_settings());

    gtk::ShellSettings settings = build_app_context_on_thread(*runtime);

    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        exit_fatally("error while running Marlinde",
                     Error(fmt::format("cannot open display {}", display && *display ? display : "<unset>")));
    }
    runtime->shell = gtk::Shell::create(std::move(settings));
    runtime->shell->set_command_handler(make_command_handler(runtime->app));
    const int status = runtime->shell->run([&runtime](gtk::Shell&) { setup_desktop_app(*runtime); });
    finish_before_exit(*runtime);
    std::fflush(nullptr);
    // Background threads (automatic sync, long commands) are never joined,
    // and no connection is closed: a close goes by the names beside the
    // file, which a replacement a moment ago may have made the new file's.
    std::_Exit(status);
}

}  // namespace marlinde::desktop_shell
