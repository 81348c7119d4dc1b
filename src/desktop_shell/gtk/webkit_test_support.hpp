#pragma once
// Test support for the shell with real windows and web views: an X server of
// the test's own, GTK initialised on it, and scripts run in a page with
// their results as JSON text. Every wait pumps the main loop with a limit.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop_shell/testing/x_server.hpp"

namespace marlinde::desktop_shell::gtk::testing {

// WebKit's sandbox cannot start as root in a container; switch it off there.
inline void prepare_webkit_environment(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
}

// Runs the main loop until `condition` holds or `limit` passes (a limit for a
// heavily loaded machine; a passing test never comes near it).
inline bool pump_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2'000);
    }
    return true;
}

struct ScriptResult {
    bool done = false;
    std::optional<std::string> json;  // none: the script threw
    std::string error;
};

// Runs `body` as an async function in the page (it may await) and answers
// its return value as JSON text, or the exception's message.
inline ScriptResult run_script(WebKitWebView* view, const std::string& body) {
    auto result = std::make_shared<ScriptResult>();
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            std::unique_ptr<std::shared_ptr<ScriptResult>> holder(static_cast<std::shared_ptr<ScriptResult>*>(data));
            auto& out = **holder;
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, &error);
            if (value) {
                char* json = jsc_value_to_json(value, 0);
                out.json = json ? json : "undefined";
                g_free(json);
                g_object_unref(value);
            } else {
                out.error = error ? error->message : "unknown failure";
                if (error) g_error_free(error);
            }
            out.done = true;
        },
        new std::shared_ptr<ScriptResult>(result));
    if (!pump_until([&] { return result->done; })) result->error = "the script did not finish in time";
    return *result;
}

}  // namespace marlinde::desktop_shell::gtk::testing
