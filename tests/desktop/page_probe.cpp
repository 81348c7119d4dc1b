// Test-only, loaded into marlinde_desktop with LD_PRELOAD: once the main
// window's page has loaded, runs the script in the file that
// MARLINDE_TEST_PAGE_PROBE names as an async function in that page and
// writes "page probe answer: <result as JSON>" (or "page probe failed:
// <error>") to standard error. It stands in for a page that sends what the
// web UI never would; the program itself runs no script it is given.
//
// The file may hold several scripts, each after a line "//-- next". With
// MARLINDE_TEST_PAGE_PROBE_CUE set, script N (from 1) waits until the file
// named by that value and ".N" exists and the script before it has answered;
// the probe looks from the main loop, so a loop held up looks late.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

// Set before the program's main; a pointer, which no initialiser of this
// file's globals could reset after the constructor below has run.
const char* g_script_path = nullptr;
const char* g_cue_path = nullptr;
std::vector<std::string> g_scripts;
std::size_t g_next = 0;
bool g_running = false;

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
        g_running = false;
        return;
    }
    char* json = jsc_value_to_json(value, 0);
    std::fprintf(stderr, "page probe answer: %s\n", json ? json : "undefined");
    g_free(json);
    g_object_unref(value);
    g_running = false;
}

std::vector<std::string> split_scripts(const std::string& text) {
    constexpr std::string_view kNext = "\n//-- next\n";
    std::vector<std::string> scripts;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(kNext, at)) != std::string::npos; at = found + kNext.size())
        scripts.push_back(text.substr(at, found - at));
    scripts.push_back(text.substr(at));
    return scripts;
}

gboolean run_when_loaded(gpointer) {
    if (g_running) return G_SOURCE_CONTINUE;
    WebKitWebView* view = main_web_view();
    if (!view || webkit_web_view_is_loading(view) || !webkit_web_view_get_uri(view)) return G_SOURCE_CONTINUE;
    if (g_scripts.empty()) {
        std::ifstream in(g_script_path, std::ios::binary);
        g_scripts = split_scripts(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    if (g_cue_path && ::access((std::string(g_cue_path) + "." + std::to_string(g_next + 1)).c_str(), F_OK) != 0)
        return G_SOURCE_CONTINUE;
    const std::string& script = g_scripts[g_next++];
    g_running = true;
    webkit_web_view_call_async_javascript_function(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, report, nullptr);
    return g_next < g_scripts.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

__attribute__((constructor)) void start_probe() {
    // The program's own children (the web processes) start without the probe.
    ::unsetenv("LD_PRELOAD");
    g_script_path = std::getenv("MARLINDE_TEST_PAGE_PROBE");
    g_cue_path = std::getenv("MARLINDE_TEST_PAGE_PROBE_CUE");
    if (g_script_path) g_timeout_add(g_cue_path ? 20 : 100, run_when_loaded, nullptr);
}

}  // namespace
