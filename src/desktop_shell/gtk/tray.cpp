// The tray: an AppIndicator (StatusNotifierItem) with the embedded icon and
// the four-row menu, and the check for a StatusNotifier host on the session bus.
#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/private_files.hpp"
#include "desktop_shell/gtk/shell_impl.hpp"
#include "desktop_shell/tray/tray_icon.hpp"
#include "desktop_shell/tray/tray_icon_folder.hpp"
#include "desktop_shell/tray/tray_menu.hpp"

namespace marlinde::desktop_shell::gtk {

namespace {

// What one menu row's "activate" handler needs to know. The shell is borrowed and has to outlive
// the menu; the id is a copy of its own, so it does not depend on the row it was read from.
struct TrayItem {
    Shell* shell;
    std::string id;
};

std::string none_or(const std::optional<std::string>& text) { return text ? *text : "<none>"; }

// Maps a row's id to a shell call. Opening and capturing report through `done`, so the outcome is
// logged in one place below; an id that matches no row leaves early and is not logged as handled.
void handle_tray_event(Shell& shell, std::string_view id) {
    log_message(LogLevel::Debug, kTrayLogTarget, fmt::format("tray menu event received id={}", id));
    // Starts as success because the quit branch assigns nothing and still falls through to the
    // final "handled" line.
    Result<void> done = ok();
    if (id == kOpenMarlindeId) {
        done = shell.show_main_window();
    } else if (id == kQuickCaptureId) {
        log_message(LogLevel::Info, kTrayLogTarget, "show quick capture requested");
        done = shell.show_quick_capture_window();
    } else if (id == kQuitMarlindeId) {
        log_message(LogLevel::Info, kTrayLogTarget, "quit requested from tray");
        shell.quit(0);
    } else {
        log_message(LogLevel::Warn, kTrayLogTarget, fmt::format("tray menu action ignored id={}", id));
        return;
    }
    if (!done) {
        const std::string error = done.error().joined();
        log_message(LogLevel::Error, kTrayLogTarget, fmt::format("tray menu action failed id={} error={}", id, error));
        // The failure goes to stderr as well as the log, as a menu callback has no caller to
        // return it to.
        std::fputs(fmt::format("Marlinde tray action failed: {}\n", error).c_str(), stderr);
        return;
    }
    log_message(LogLevel::Info, kTrayLogTarget, fmt::format("tray menu action handled id={}", id));
}

// The icon goes to the indicator as a file, named by its absolute path (an
// icon theme path would send the indicator's fallback through a loop that
// reads past the end of GTK's search path), in a private folder of this
// process under the user's runtime directory.
Result<std::filesystem::path> write_icon_file(const std::filesystem::path& dir, const std::string& id) {
    // The folder has to exist before the file is opened, since an ofstream creates files but not
    // directories.
    if (auto created = create_private_directories(dir); !created)
        return Error("create the tray icon folder", std::move(created.error()));
    const auto icon = tray_icon_png();
    const auto file = dir / (id + ".png");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
    // One check covers all three steps: a failed open or write leaves the stream in a failed
    // state, and the flush brings out errors that buffering held back, such as a full disk.
    if (!out.flush()) return Error("write the tray icon file");
    return file;
}

}  // namespace

// Checks the icon, builds the menu, writes the icon file, then creates the indicator and attaches
// the menu to it. A failing step returns its error, and the indicator is made active last, once
// all its parts are in place.
Result<void> Shell::build_tray() {
    for (const TrayMenuSpec& row : tray_menu_spec())
        log_message(LogLevel::Debug, kTrayLogTarget,
                    fmt::format("tray menu spec id={} label={} enabled={} kind={}", row.id, row.label, row.enabled,
                                row.kind == TrayMenuKind::Action ? "action" : "separator"));

    const auto icon = tray_icon_png();
    // Decoding is a trial run: the pixbuf is not kept, and the indicator later gets the same bytes
    // as a file. It makes a damaged image fail here, with a reason, before a menu or folder
    // exists.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* error = nullptr;
    // The chain stops at the first failure. Closing matters too, because a truncated image may be
    // found incomplete only when the loader is told that no more data follows.
    const bool decoded = loader && gdk_pixbuf_loader_write(loader, icon.data(), icon.size(), &error) &&
                         gdk_pixbuf_loader_close(loader, &error) && gdk_pixbuf_loader_get_pixbuf(loader);
    if (loader) g_object_unref(loader);
    if (!decoded) {
        // `error` is still null when no loader could be made or no pixbuf came out, hence the
        // fallback text. The message is copied into the Error before the GError is freed.
        Error failure("decode the tray icon", Error(error ? error->message : "not a PNG image"));
        if (error) g_error_free(error);
        log_message(LogLevel::Error, kTrayLogTarget, fmt::format("tray icon decode failed error={}", failure.joined()));
        return failure;
    }
    log_message(LogLevel::Debug, kTrayLogTarget, fmt::format("tray icon decoded successfully bytes={}", icon.size()));

    const std::string& profile = impl_->settings.profile;
    const TrayIdentity identity = resolve_tray_identity(profile);
    log_message(LogLevel::Info, kTrayLogTarget,
                fmt::format("Marlinde tray identity resolved profile={} id={} title={}", profile, identity.id,
                            none_or(identity.title)));
    log_message(LogLevel::Debug, kTrayLogTarget, "tray menu install mode delayed=false");

    GtkWidget* menu = gtk_menu_new();
    for (const TrayMenuSpec& row : tray_menu_spec()) {
        GtkWidget* item = row.kind == TrayMenuKind::Separator
                              ? gtk_separator_menu_item_new()
                              : gtk_menu_item_new_with_label(std::string(row.label).c_str());
        if (!item) return Error(fmt::format("create the tray menu item {}", row.id));
        gtk_widget_set_sensitive(item, row.enabled);
        if (row.kind == TrayMenuKind::Action) {
            // The signal connection owns the entry: the destroy callback deletes it when the
            // closure goes away with the menu item, so it lives exactly as long as a click can
            // reach it.
            auto* entry = new TrayItem{this, std::string(row.id)};
            g_signal_connect_data(
                item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                    auto* tray_item = static_cast<TrayItem*>(data);
                    handle_tray_event(*tray_item->shell, tray_item->id);
                }),
                entry, [](gpointer data, GClosure*) { delete static_cast<TrayItem*>(data); }, GConnectFlags{});
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    // GTK widgets start hidden, so rows left unshown would be missing from the menu.
    gtk_widget_show_all(menu);

    // GLib falls back to the user's cache directory when no runtime directory is set, so there is
    // a path to build on either way.
    const std::filesystem::path runtime_directory(g_get_user_runtime_dir());
    remove_stale_tray_icon_folders(runtime_directory);
    // The process id gives each running instance a folder of its own. It is stored before the
    // write, so the shell knows the path even if writing the icon fails.
    impl_->tray_folder = tray_icon_folder(runtime_directory, getpid());
    auto icon_file = write_icon_file(impl_->tray_folder, identity.id);
    if (!icon_file) {
        log_message(LogLevel::Error, kTrayLogTarget,
                    fmt::format("Marlinde tray icon build failed id={} profile={} error={}", identity.id, profile,
                                icon_file.error().joined()));
        return icon_file.error();
    }
    AppIndicator* indicator =
        app_indicator_new(identity.id.c_str(), icon_file->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) {
        Error failure("create the tray indicator");
        log_message(LogLevel::Error, kTrayLogTarget,
                    fmt::format("Marlinde tray icon build failed id={} profile={} error={}", identity.id, profile,
                                failure.joined()));
        return failure;
    }
    // Sets the same file again in order to add the product name as the icon's description, which
    // the constructor has no parameter for.
    app_indicator_set_icon_full(indicator, icon_file->c_str(), std::string(kProductName).c_str());
    if (identity.title) app_indicator_set_title(indicator, identity.title->c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    // A new indicator is passive, which hosts may hide; this makes it visible.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    log_message(LogLevel::Info, kTrayLogTarget,
                fmt::format("Marlinde tray icon built successfully id={} profile={} title={}", identity.id, profile,
                            none_or(identity.title)));
    // The indicator lives as long as the program; nothing keeps a handle of it.
    return ok();
}

// Asks the watcher whether a host is registered to draw tray icons. No bus, no watcher, a timeout
// and an unexpected reply all count as false, so the caller needs no error handling.
bool Shell::tray_host_present() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // Blocks the calling thread for at most 1000 ms. The no-auto-start flag keeps the question
    // from launching a watcher just to answer it.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The property arrives boxed in a variant, so its type is whatever the other side sent;
    // reading a boolean out of another type would be a GLib error.
    const bool present = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return present;
}

}  // namespace marlinde::desktop_shell::gtk
