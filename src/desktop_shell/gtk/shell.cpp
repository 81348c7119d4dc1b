#include "desktop_shell/gtk/shell.hpp"

#include <glib-unix.h>

#include <fmt/format.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <system_error>
#include <thread>

#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "desktop_shell/gtk/bridge_script.hpp"
#include "desktop_shell/gtk/main_thread.hpp"
#include "desktop_shell/gtk/ports.hpp"
#include "desktop_shell/gtk/shell_impl.hpp"
#include "desktop_shell/fatal/fatal.hpp"

namespace marlinde::desktop_shell::gtk {

namespace {

bool managed(std::string_view label) { return label == kMainWindowLabel || label == kQuickCaptureWindowLabel; }

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto& view = *static_cast<ShellView*>(data);
    Shell::Impl& shell = *view.shell;
    if (!managed(view.label)) {
        log_message(LogLevel::Debug, kWindowLogTarget,
                    fmt::format("close request ignored for unmanaged window label={}", view.label));
        return FALSE;
    }
    if (view.label == kMainWindowLabel && shell.application && !shell.owner->tray_host_present()) {
        // With no tray host there is no other way back in, or out.
        log_message(LogLevel::Info, kWindowLogTarget,
                    fmt::format("close request quits: no tray host label={}", view.label));
        shell.owner->quit(0);
        return TRUE;
    }
    log_message(LogLevel::Info, kWindowLogTarget,
                fmt::format("close request hides window to tray label={}", view.label));
    gtk_widget_hide(widget);
    if (gtk_widget_get_visible(widget)) {
        const std::string error = "the window is still visible";
        log_message(LogLevel::Error, kWindowLogTarget,
                    fmt::format("Marlinde failed to hide window on close label={} error={}", view.label, error));
        std::fputs(fmt::format("Marlinde failed to hide window on close: {}\n", error).c_str(), stderr);
        return TRUE;
    }
    log_message(LogLevel::Info, kWindowLogTarget, fmt::format("window hidden to tray label={}", view.label));
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto& view = *static_cast<ShellView*>(data);
    view.window = nullptr;
    view.overlay = nullptr;
    view.crash_message = nullptr;
    view.view = nullptr;
}

// The session ending, `kill`, a service manager or Ctrl+C in a terminal end
// the program as Quit does.
void quit_on_end_signals(Shell::Impl& shell) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            signal,
            +[](gpointer data) -> gboolean {
                auto& ending = *static_cast<std::pair<Shell::Impl*, int>*>(data);
                log_message(LogLevel::Info, kStartupLogTarget,
                            fmt::format("quit requested by SIG{}", sigabbrev_np(ending.second)));
                ending.first->owner->quit(0);
                return G_SOURCE_CONTINUE;
            },
            new std::pair<Shell::Impl*, int>(&shell, signal));
}

constexpr const char* kCrashMessage = "This window's page stopped working again right after it was reloaded.";

std::string_view termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded-memory-limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "terminated-by-api";
    }
    return "unknown";
}

void on_reload_after_crash(GtkButton*, gpointer data) {
    auto& view = *static_cast<ShellView*>(data);
    if (!view.crash_message || !view.view) return;
    log_message(LogLevel::Info, kWindowLogTarget, fmt::format("page loaded again by the user label={}", view.label));
    gtk_widget_destroy(view.crash_message);
    view.crash_message = nullptr;
    view.recovery.reloaded(WebProcessRecovery::Clock::now());
    webkit_web_view_load_uri(view.view, view.page_url.c_str());
    gtk_widget_grab_focus(GTK_WIDGET(view.view));
}

// Covers the dead page with a message and a button that loads it again.
void show_crash_message(ShellView& view) {
    if (view.crash_message) return;
    GtkWidget* message = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_style_context_add_class(gtk_widget_get_style_context(message), GTK_STYLE_CLASS_BACKGROUND);
    GtkWidget* label = gtk_label_new(kCrashMessage);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_widget_set_valign(label, GTK_ALIGN_END);
    gtk_widget_set_vexpand(label, TRUE);
    gtk_widget_set_margin_start(label, 24);
    gtk_widget_set_margin_end(label, 24);
    GtkWidget* button = gtk_button_new_with_label("Reload");
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(button, GTK_ALIGN_START);
    gtk_widget_set_vexpand(button, TRUE);
    g_signal_connect(button, "clicked", G_CALLBACK(on_reload_after_crash), &view);
    gtk_container_add(GTK_CONTAINER(message), label);
    gtk_container_add(GTK_CONTAINER(message), button);
    gtk_overlay_add_overlay(GTK_OVERLAY(view.overlay), message);
    gtk_widget_show_all(message);
    gtk_widget_grab_focus(button);
    view.crash_message = message;
}

// A page whose web process ended is loaded again; one that ends again at
// once would only go on ending, so the window says so instead.
void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& view = *static_cast<ShellView*>(data);
    const std::string_view why = termination_reason(reason);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        log_message(LogLevel::Info, kWindowLogTarget,
                    fmt::format("web view process ended label={} reason={}", view.label, why));
        return;
    }
    if (view.recovery.process_ended(WebProcessRecovery::Clock::now()) == WebProcessRecoveryStep::Reload) {
        log_message(LogLevel::Error, kWindowLogTarget,
                    fmt::format("web view process ended label={} reason={}: loading the page again", view.label, why));
        webkit_web_view_load_uri(web_view, view.page_url.c_str());
        return;
    }
    log_message(LogLevel::Error, kWindowLogTarget,
                fmt::format("web view process ended again soon after loading label={} reason={}: showing a message",
                            view.label, why));
    show_crash_message(view);
}

// Sets the quick-capture window to 640 x `height`. The X window is told
// directly as well: under a quick series of size requests GTK's own configure
// bookkeeping can settle on an earlier step, which the configure handler
// below then corrects.
Result<void> apply_quick_capture_height(Shell::Impl& shell, int height) {
    shell.quick_capture_applied_height = height;
    ShellView* view = shell.find(kQuickCaptureWindowLabel);
    if (!view) return Error("quick-capture window is not available");
    gtk_widget_set_size_request(GTK_WIDGET(view->view), kQuickCaptureWindow.width, height);
    if (GdkWindow* window = gtk_widget_get_window(view->window))
        gdk_window_resize(window, kQuickCaptureWindow.width, height);
    return ok();
}

gboolean correct_quick_capture_size(gpointer data) {
    auto& sizing = *static_cast<std::shared_ptr<QuickCaptureSizing>*>(data);
    if (!sizing->shell) return G_SOURCE_REMOVE;
    Shell::Impl& shell = *sizing->shell;
    shell.quick_capture_correction_queued = false;
    ShellView* view = shell.find(kQuickCaptureWindowLabel);
    GdkWindow* window = view ? gtk_widget_get_window(view->window) : nullptr;
    if (window && (gdk_window_get_height(window) != shell.quick_capture_applied_height ||
                   gdk_window_get_width(window) != kQuickCaptureWindow.width))
        (void)apply_quick_capture_height(shell, shell.quick_capture_applied_height);
    return G_SOURCE_REMOVE;
}

// A configuration of another size than the one last set is set right once
// the pending events are handled.
gboolean on_quick_capture_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    Shell::Impl& shell = *static_cast<ShellView*>(data)->shell;
    const bool other = event->height != shell.quick_capture_applied_height || event->width != kQuickCaptureWindow.width;
    if (other && !shell.quick_capture_correction_queued) {
        shell.quick_capture_correction_queued = true;
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, correct_quick_capture_size,
                        new std::shared_ptr<QuickCaptureSizing>(shell.quick_capture_sizing),
                        [](gpointer box) { delete static_cast<std::shared_ptr<QuickCaptureSizing>*>(box); });
    }
    return FALSE;
}

void log_resize_failure(const Error& error) {
    log_message(LogLevel::Error, kQuickCaptureLogTarget,
                fmt::format("resize quick capture frame failed error={}", error.joined()));
}

GdkPixbuf* window_icon() {
    const auto pixels = default_window_icon_rgba();
    GBytes* bytes = g_bytes_new_static(pixels.data(), pixels.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize, kWindowIconSize,
                                                kWindowIconSize * 4);
    g_bytes_unref(bytes);
    return icon;
}

void load_pending_page(ShellView& view) {
    if (view.pending_page.empty() || !view.view) return;
    const std::string page = std::move(view.pending_page);
    view.pending_page.clear();
    webkit_web_view_load_uri(view.view, page.c_str());
}

// The hidden quick-capture page waits until the main window's page has
// loaded and drawn its first display: started any earlier, its web process
// and its page's requests share the processors, the X server and this
// thread with that display (a tenth of a second later at 10,000 items).
gboolean load_quick_capture_page(gpointer data) {
    auto& shell = *static_cast<Shell::Impl*>(data);
    shell.quick_capture_page_timer = 0;
    if (ShellView* main = shell.find(kMainWindowLabel)) main->first_display_over = true;
    if (ShellView* quick_capture = shell.find(kQuickCaptureWindowLabel)) load_pending_page(*quick_capture);
    return G_SOURCE_REMOVE;
}

void on_main_page_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    Shell::Impl& shell = *static_cast<ShellView*>(data)->shell;
    if (static_cast<ShellView*>(data)->first_display_over || shell.quick_capture_page_timer) return;
    const auto delay = static_cast<guint>(shell.settings.quick_capture_page_delay.count());
    shell.quick_capture_page_timer = g_timeout_add(delay, load_quick_capture_page, &shell);
}

// A view with its bridge and the signals of its page, before any window holds it.
Result<std::unique_ptr<ShellView>> create_view(Shell::Impl& shell, const WindowSettings& settings, bool load_now) {
    auto entry = std::make_unique<ShellView>();
    ShellView& view = *entry;
    view.label = std::string(settings.label);
    view.page_url = page_url(settings);
    view.shell = &shell;
    view.recovery = WebProcessRecovery(shell.settings.web_process_reload_interval);
    view.content = create_bridge(view);

    WebKitSettings* web_settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(web_settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(web_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(web_settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(web_settings, FALSE);
    // Drawn on the processor: the page is a plain document, and compositing
    // on the GPU compiles its shaders before the first paint, which through a
    // software GL (Xvfb, a virtual machine, a machine without a driver) took a
    // third of the processor time of a start.
    webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* web_view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "user-content-manager",
                                view.content, "settings", web_settings, nullptr));
    g_object_unref(web_settings);
    g_object_unref(view.content);
    if (!web_view) return Error("create the web view");
    view.view = WEBKIT_WEB_VIEW(web_view);
    // Asked for before the window is built: the load starts the web process,
    // the longest step of a start. (Its requests come from the main loop,
    // once the view's signals are connected below.)
    view.pending_page = view.page_url;
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &view);
    guard_navigation(view);
    watch_file_drags(view);
    hold_tooltips_on_click(view);
    if (view.label == kMainWindowLabel)
        g_signal_connect(web_view, "load-changed", G_CALLBACK(on_main_page_load_changed), &view);
    if (load_now) load_pending_page(view);
    return entry;
}

Result<ShellView*> create_window(Shell::Impl& shell, const WindowSettings& settings, bool load_now) {
    std::unique_ptr<ShellView> entry;
    if (shell.early_main_view && settings.label == kMainWindowLabel) {
        entry = std::move(shell.early_main_view);
    } else {
        auto created = create_view(shell, settings, load_now);
        if (!created) return created.error();
        entry = std::move(*created);
    }
    ShellView& view = *entry;
    GtkWidget* web_view = GTK_WIDGET(view.view);

    GtkWidget* window =
        shell.application ? gtk_application_window_new(shell.application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return Error("create the window");
    view.window = window;
    GtkWindow* gtk_window = GTK_WINDOW(window);
    gtk_window_set_title(gtk_window, std::string(settings.title).c_str());
    gtk_window_set_decorated(gtk_window, settings.decorated);
    GdkPixbuf* icon = window_icon();
    gtk_window_set_icon(gtk_window, icon);
    g_object_unref(icon);
    if (settings.resizable) {
        gtk_window_set_default_size(gtk_window, settings.width, settings.height);
        GdkGeometry geometry{};
        geometry.min_width = settings.min_width;
        geometry.min_height = settings.min_height;
        gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    } else {
        // A fixed window takes the size its content asks for; the height
        // animation changes that request.
        gtk_window_set_resizable(gtk_window, FALSE);
        gtk_widget_set_size_request(web_view, settings.width, settings.height);
    }
    view.overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(view.overlay), web_view);
    gtk_container_add(GTK_CONTAINER(window), view.overlay);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &view);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &view);
    if (view.label == kQuickCaptureWindowLabel)
        g_signal_connect(window, "configure-event", G_CALLBACK(on_quick_capture_configure), &view);

    gtk_widget_show(web_view);
    gtk_widget_show(view.overlay);
    if (settings.visible) gtk_window_present(gtk_window);

    shell.views[view.label] = std::move(entry);
    return &view;
}

}  // namespace

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->owner = this;
    impl_->quick_capture_sizing->shell = impl_.get();
}

Shell::~Shell() {
    impl_->quick_capture_sizing->shell = nullptr;
    if (impl_->quick_capture_page_timer) g_source_remove(impl_->quick_capture_page_timer);
    for (auto& [label, view] : impl_->views)
        if (view->window) gtk_widget_destroy(view->window);
    if (impl_->early_main_view && impl_->early_main_view->view) {
        GtkWidget* unheld = GTK_WIDGET(g_object_ref_sink(impl_->early_main_view->view));
        gtk_widget_destroy(unheld);
        g_object_unref(unheld);
    }
    if (impl_->context) g_object_unref(impl_->context);
    if (impl_->application) g_object_unref(impl_->application);
}

std::unique_ptr<Shell> Shell::create(ShellSettings settings) {
    // The pages are drawn on the processor (see create_window), so their frames
    // need no DMA-BUF: without this the program and every web process it starts
    // set up EGL before the first page could load, and the program does so
    // before it even starts them (a quarter of a second of a start under
    // Xvfb). Set before any thread or web process exists; a value the user
    // set stays.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    auto impl = std::make_unique<Impl>();
    impl->asset_scope = asset_scope_for_database(settings.database_path);
    impl->settings = std::move(settings);
    mark_main_thread();
    return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

void Shell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }

int Shell::run(std::function<void(Shell&)> setup) {
    impl_->setup = std::move(setup);
    const std::string id(kAppIdentifier);
    impl_->application = gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
    // The session manager's end of the session quits the application.
    g_object_set(impl_->application, "register-session", TRUE, nullptr);
    quit_on_end_signals(*impl_);
    g_signal_connect(impl_->application, "activate", G_CALLBACK(+[](GtkApplication*, gpointer data) {
                         auto& shell = *static_cast<Impl*>(data);
                         if (shell.started) return;
                         shell.started = true;
                         auto created = shell.owner->create_main_window();
                         if (!created) exit_fatally("error while running Marlinde", created.error());
                         if (shell.setup) shell.setup(*shell.owner);
                     }),
                     impl_.get());
    // The main page starts loading before the application registers on the
    // session bus, which takes a twentieth of a second before "activate":
    // its web process is the longest step of a start. The window that will
    // hold it is built on "activate".
    if (!impl_->context) {
        if (auto made = create_web_context(*impl_); !made) exit_fatally("error while running Marlinde", made.error());
    }
    auto early = create_view(*impl_, kMainWindow, true);
    if (!early) exit_fatally("error while running Marlinde", early.error());
    impl_->early_main_view = std::move(*early);
    if (impl_->settings.main_window_loading) impl_->settings.main_window_loading();
    char* argv[] = {const_cast<char*>("marlinde_desktop"), nullptr};
    const int status = g_application_run(G_APPLICATION(impl_->application), 1, argv);
    // The windows hidden by quit() go from the screen now, not at the exit.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    if (!impl_->tray_folder.empty()) {
        std::error_code error;
        std::filesystem::remove_all(impl_->tray_folder, error);
    }
    return status != 0 ? status : impl_->exit_status;
}

void Shell::quit(int status) {
    impl_->exit_status = status;
    // What the program still does before it exits (the queued store work)
    // happens with no window of it on the screen.
    for (const auto& [label, view] : impl_->views)
        if (view->window) gtk_widget_hide(view->window);
    if (impl_->application) g_application_quit(G_APPLICATION(impl_->application));
}

Result<void> Shell::create_main_window() {
    if (!impl_->context) TRY(create_web_context(*impl_));
    if (impl_->find(kMainWindowLabel)) return ok();
    TRY(create_window(*impl_, kMainWindow, true));
    return ok();
}

Result<void> Shell::create_quick_capture_window() {
    if (!impl_->context) TRY(create_web_context(*impl_));
    if (impl_->find(kQuickCaptureWindowLabel)) {
        log_message(LogLevel::Debug, kQuickCaptureLogTarget, "quick capture window already exists");
        return ok();
    }
    log_message(LogLevel::Info, kQuickCaptureLogTarget, "creating hidden quick capture window");
    // A new page asks for its height anew.
    impl_->quick_capture_sizing->height.request(false);
    impl_->quick_capture_applied_height = kQuickCaptureWindow.height;
    ShellView* main = impl_->find(kMainWindowLabel);
    TRY(create_window(*impl_, kQuickCaptureWindow, !main || main->first_display_over));
    log_message(LogLevel::Info, kQuickCaptureLogTarget, "hidden quick capture window created");
    return ok();
}

bool Shell::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

Result<void> Shell::show_main_window() {
    ShellView* view = impl_->find(kMainWindowLabel);
    if (!view) return Error("main window is not available");
    log_message(LogLevel::Info, kTrayLogTarget, "show main window requested");
    gtk_widget_show(view->window);
    gtk_window_present(GTK_WINDOW(view->window));
    log_message(LogLevel::Info, kTrayLogTarget, "main window shown and focused");
    return ok();
}

Result<void> Shell::show_existing_quick_capture_window() {
    ShellView* view = impl_->find(kQuickCaptureWindowLabel);
    if (!view) return Error("quick-capture window is not available");
    log_message(LogLevel::Info, kQuickCaptureLogTarget, "showing quick capture window");
    // An animation cut short, or a height asked for while hidden, ends at
    // the height the content asks for before the window is seen.
    QuickCaptureHeight& height = impl_->quick_capture_sizing->height;
    height.stop_animation();
    load_pending_page(*view);
    if (auto applied = apply_quick_capture_height(*impl_, height.asked()); !applied)
        log_resize_failure(applied.error());
    gtk_widget_show(view->window);
    return ok();
}

Result<void> Shell::focus_quick_capture_window() {
    ShellView* view = impl_->find(kQuickCaptureWindowLabel);
    if (!view) return Error("quick-capture window is not available");
    log_message(LogLevel::Info, kQuickCaptureLogTarget, "focusing quick capture window");
    gtk_window_present(GTK_WINDOW(view->window));
    gtk_widget_grab_focus(GTK_WIDGET(view->view));
    return ok();
}

Result<void> Shell::show_quick_capture_window() {
    TRY(create_quick_capture_window());
    TRY(show_existing_quick_capture_window());
    return focus_quick_capture_window();
}

Result<void> Shell::hide_window(std::string_view label) {
    ShellView* view = impl_->find(label);
    if (!view) return Error(fmt::format("{} window is not available", label));
    gtk_widget_hide(view->window);
    return ok();
}

Result<void> Shell::set_quick_capture_expanded(bool expanded) {
    ShellView* view = impl_->find(kQuickCaptureWindowLabel);
    if (!view) return Error("quick-capture window is not available");
    std::shared_ptr<QuickCaptureSizing> sizing = impl_->quick_capture_sizing;
    const int before = sizing->height.asked();
    const std::uint64_t generation = sizing->height.request(expanded);
    const int asked = sizing->height.asked();
    // Nothing to watch move: a hidden window, or one that has the height already.
    const bool settled = asked == before && impl_->quick_capture_applied_height == asked;
    if (!gtk_widget_get_visible(view->window) || settled) return apply_quick_capture_height(*impl_, asked);
    spawn_detached_thread([sizing, generation, expanded] {
        animate_quick_capture_resize(
            sizing->height, generation, quick_capture_resize_for(expanded),
            [sizing, generation](int height) -> Result<void> {
                run_on_main_thread([sizing, generation, height] {
                    // A step queued before a newer request, or before the window was shown, is dropped.
                    if (!sizing->shell || sizing->height.generation() != generation) return;
                    if (auto applied = apply_quick_capture_height(*sizing->shell, height); !applied)
                        log_resize_failure(applied.error());
                });
                return ok();
            },
            [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    });
    return ok();
}

Result<void> Shell::set_quick_capture_frame_height(int height) { return apply_quick_capture_height(*impl_, height); }

Result<void> Shell::deliver_to_web_views(std::string_view event, std::string_view payload_json) {
    run_on_main_thread([this, script = event_delivery_script(event, payload_json)] {
        for (auto& [label, view] : impl_->views) deliver_script(*view, script);
    });
    return ok();
}

void* Shell::web_view(std::string_view label) const {
    ShellView* view = impl_->find(label);
    return view ? view->view : nullptr;
}

void* Shell::window(std::string_view label) const {
    ShellView* view = impl_->find(label);
    return view ? view->window : nullptr;
}

}  // namespace marlinde::desktop_shell::gtk
