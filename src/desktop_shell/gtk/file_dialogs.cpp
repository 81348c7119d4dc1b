// File dialogs through GtkFileChooserNative (the desktop portal where there is
// one, GTK's own dialog otherwise), without title, folder or owner window.
#include "desktop_shell/gtk/main_thread.hpp"
#include "desktop_shell/gtk/ports.hpp"
#include "desktop_shell/gtk/shell_impl.hpp"

namespace marlinde::desktop_shell::gtk {

namespace {

using desktop_commands::DialogCallback;
using desktop_commands::DialogEntry;
using desktop_commands::DialogSelection;
using desktop_commands::FileFilter;

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        // Extensions come without their dot: "png" becomes the pattern "*.png".
        for (const std::string& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
        // The chooser takes over the filter's floating reference, so there is nothing to release
        // here.
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

// Ends one dialog: takes back the callback that show() allocated, collects the chosen files and
// answers once.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogCallback> done(static_cast<DialogCallback*>(data));
    // Stays as constructed on any response but accept, which is how a cancelled dialog is
    // reported.
    DialogSelection selection;
    if (response == GTK_RESPONSE_ACCEPT) {
        std::vector<DialogEntry> entries;
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        for (GSList* node = files; node; node = node->next) {
            GFile* file = G_FILE(node->data);
            gchar* path = g_file_get_path(file);
            // A file without a local path, such as one on a remote mount, is named by its URI.
            // Only one of the two strings is set, and g_free ignores the null one.
            gchar* uri = path ? nullptr : g_file_get_uri(file);
            entries.push_back(DialogEntry{path ? path : uri});
            g_free(path);
            g_free(uri);
        }
        // The list and its files both belong to the caller, so the nodes and each GFile are
        // released together.
        g_slist_free_full(files, g_object_unref);
        selection = std::move(entries);
    }
    // Drops the reference show() got on creating the dialog; no toplevel owns a native dialog. The
    // callback runs after it, with the dialog already let go.
    g_object_unref(dialog);
    (*done)(std::move(selection));
}

void show(GtkFileChooserAction action, const std::vector<FileFilter>& filters, bool multiple,
          const std::string& proposed_name, DialogCallback done) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    add_filters(chooser, filters);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!proposed_name.empty()) gtk_file_chooser_set_current_name(chooser, proposed_name.c_str());
    }
    // Ownership of the callback passes to on_response as a raw pointer. The dialog is not waited
    // for: show() returns while it is still open.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new DialogCallback(std::move(done)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

class GtkFileDialogs final : public desktop_commands::FileDialogs {
public:
    void show_save_dialog(desktop_commands::SaveDialogRequest request, DialogCallback done) override {
        // The lambda is mutable so that the callback can be moved on into show(); it is therefore
        // good for one run.
        run_on_main_thread([request = std::move(request), done = std::move(done)]() mutable {
            show(GTK_FILE_CHOOSER_ACTION_SAVE, request.filters, false, request.proposed_name, std::move(done));
        });
    }
    void show_open_dialog(desktop_commands::OpenDialogRequest request, DialogCallback done) override {
        run_on_main_thread([request = std::move(request), done = std::move(done)]() mutable {
            show(GTK_FILE_CHOOSER_ACTION_OPEN, request.filters, request.multiple, {}, std::move(done));
        });
    }
};

}  // namespace

std::shared_ptr<desktop_commands::FileDialogs> make_file_dialogs() { return std::make_shared<GtkFileDialogs>(); }

}  // namespace marlinde::desktop_shell::gtk
