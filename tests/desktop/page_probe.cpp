// Test-only, loaded into marlinde_desktop with LD_PRELOAD: once the main
// window's page has loaded, runs the script in the file that
// MARLINDE_TEST_PAGE_PROBE names as an async function in that page and
// writes "page probe answer: <result as JSON>" (or "page probe failed:
// <error>") to standard error. It stands in for a page that sends what the
// web UI never would; the program itself runs no script it is given.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Set before the program's main; a pointer, which no initialiser of this
// file's globals could reset after the constructor below has run.
const char* g_script_path = nullptr;

WebKitWebView* web_view_in(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    WebKitWebView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next) found = web_view_in(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

WebKitWebView* main_web_view() {
    WebKitWebView* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* window = windows; window && !found; window = window->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(window->data));
        if (title && std::string(title) == "Marlinde") found = web_view_in(GTK_WIDGET(window->data));
    }
    g_list_free(windows);
    return found;
}

void report(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        std::fprintf(stderr, "page probe failed: %s\n", error ? error->message : "unknown failure");
        if (error) g_error_free(error);
        return;
    }
    char* json = jsc_value_to_json(value, 0);
    std::fprintf(stderr, "page probe answer: %s\n", json ? json : "undefined");
    g_free(json);
    g_object_unref(value);
}

gboolean run_when_loaded(gpointer) {
    WebKitWebView* view = main_web_view();
    if (!view || webkit_web_view_is_loading(view) || !webkit_web_view_get_uri(view)) return G_SOURCE_CONTINUE;
    std::ifstream in(g_script_path, std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    webkit_web_view_call_async_javascript_function(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, report, nullptr);
    return G_SOURCE_REMOVE;
}

__attribute__((constructor)) void start_probe() {
    // The program's own children (the web processes) start without the probe.
    ::unsetenv("LD_PRELOAD");
    g_script_path = std::getenv("MARLINDE_TEST_PAGE_PROBE");
    if (g_script_path) g_timeout_add(100, run_when_loaded, nullptr);
}

}  // namespace
