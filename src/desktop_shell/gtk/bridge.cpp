// The bridge between a page and the native side: the user script, the
// "marlinde" script message handler with reply, the delivery of events and
// file drags to the page, and the navigation guard. A message is accepted
// only from one of our views while it shows a page of our own scheme.
#include <fmt/format.h>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "desktop_shell/gtk/bridge_message.hpp"
#include "desktop_shell/gtk/bridge_script.hpp"
#include "desktop_shell/gtk/held_answer.hpp"
#include "desktop_shell/gtk/main_thread.hpp"
#include "desktop_shell/gtk/shell_impl.hpp"

namespace marlinde::desktop_shell::gtk {

namespace {

// A reply that may be answered from any thread; the answer goes out on the
// main thread. The view is kept for answers handed over by script.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    WebKitWebView* view;
};

void release(PendingReply pending) {
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
    if (pending.view) g_object_unref(pending.view);
}

void return_text(PendingReply pending, std::string text) {
    // The page's string is made from the reply's bytes as they are: the
    // C-string form goes through a UTF-16 copy of the whole text first,
    // megabytes for a list of 10,000 items.
    auto* owned = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    JSCValue* value = jsc_value_new_string_from_bytes(pending.context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
    release(pending);
}

// What the page of a view holds of the answers handed over by script, kept
// with the view.
constexpr const char* kHeldAnswerKey = "marlinde-held-answer";

HeldAnswer& held_answer(WebKitWebView* view) {
    auto* held = static_cast<HeldAnswer*>(g_object_get_data(G_OBJECT(view), kHeldAnswerKey));
    if (held) return *held;
    held = new HeldAnswer();
    g_object_set_data_full(G_OBJECT(view), kHeldAnswerKey, held,
                           [](gpointer answer) { delete static_cast<HeldAnswer*>(answer); });
    return *held;
}

// The last script of a delivery answers whether the page took the answer. A
// script that fails (it should not: the answer is JSON) hands the page the
// failure in its place, so the call that waits for it ends.
void on_reply_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    const auto id = static_cast<std::uint64_t>(GPOINTER_TO_SIZE(data));
    auto* view = WEBKIT_WEB_VIEW(source);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, &error);
    const bool took = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    held_answer(view).page_answered(id, took);
    if (!error) return;
    const std::string message = error->message;
    g_error_free(error);
    log_message(LogLevel::Error, kBridgeLogTarget, fmt::format("bridge answer not handed over error={}", message));
    const std::string script =
        reply_failure_script(id, "the answer could not be handed to the page: " + message);
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// A part before the last: the page counts the parts it was handed, so the last
// one's script fails the call when one is missing.
void on_part_script_done(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    if (!error) return;
    log_message(LogLevel::Error, kBridgeLogTarget,
                fmt::format("bridge answer part not handed over error={}", error->message));
    g_error_free(error);
}

void evaluate(WebKitWebView* view, std::string_view script, GAsyncReadyCallback done, std::uint64_t id) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, done, GSIZE_TO_POINTER(id));
}

// Hands a large answer to the page under `id`: its name when the page holds
// it already, an array in parts, any other value whole.
void deliver_by_script(WebKitWebView* view, std::uint64_t id, std::string text) {
    if (const auto same_as = held_answer(view).hand_over(id, text))
        return evaluate(view, reply_same_as_script(id, *same_as), on_reply_script_done, id);
    const auto parts = array_parts(text, kScriptPartSize);
    if (!parts) return evaluate(view, reply_delivery_script(id, std::move(text)), on_reply_script_done, id);
    // One buffer for every part: WebKit copies a script as it takes it.
    std::string script;
    for (std::size_t at = 0; at < parts->size(); ++at) {
        const bool last = at + 1 == parts->size();
        script.clear();
        append_part_script(script, id, (*parts)[at], last ? std::optional(parts->size()) : std::nullopt);
        evaluate(view, script, last ? on_reply_script_done : on_part_script_done, id);
    }
}

void send_reply(PendingReply pending, bool ok, std::string text) {
    run_on_main_thread([pending, ok, text = std::move(text)]() mutable {
        if (!ok) return return_text(pending, bridge_failure_reply(text));
        if (!pending.view || !delivered_by_script(text))
            return return_text(pending, bridge_success_reply(std::move(text)));
        static std::uint64_t next_id = 0;
        const std::uint64_t id = ++next_id;
        deliver_by_script(pending.view, id, std::move(text));
        // At once, not after the script has run: the page takes the two in either order.
        return_text(pending, bridge_deferred_reply(id));
    });
}

bool shows_our_page(const ShellView& view) {
    const char* uri = webkit_web_view_get_uri(view.view);
    return uri && is_app_page_url(uri);
}

void handle_request(ShellView& view, BridgeRequest request, PendingReply pending) {
    Shell::Impl& shell = *view.shell;
    if (auto* invoke = std::get_if<InvokeRequest>(&request)) {
        log_message(LogLevel::Trace, kBridgeLogTarget,
                    fmt::format("bridge command label={} name={}", view.label, invoke->name));
        auto answered = std::make_shared<std::once_flag>();
        BridgeAnswer answer = [pending, answered](bool ok, std::string text) {
            std::call_once(*answered, [&] {
                send_reply(pending, ok, std::move(text));
            });
        };
        if (!shell.command_handler) return answer(false, "no command handler is installed");
        shell.command_handler(BridgeCall{std::move(invoke->name), std::move(invoke->args_json), view.label}, answer);
        return;
    }
    if (auto* window = std::get_if<WindowRequest>(&request)) {
        auto done = run_window_operation(view, static_cast<int>(window->action));
        send_reply(pending, bool(done), done ? std::string("null") : done.error().message());
        return;
    }
    read_clipboard_image([pending](bool ok, std::string text) { send_reply(pending, ok, std::move(text)); });
}

// The texts of a message (an array of at most three strings), or nothing.
std::optional<std::vector<std::string>> message_parts(JSCValue* value) {
    if (!jsc_value_is_array(value)) return std::nullopt;
    JSCValue* length_value = jsc_value_object_get_property(value, "length");
    const std::int32_t length = jsc_value_to_int32(length_value);
    g_object_unref(length_value);
    if (length < 0 || length > 3) return std::nullopt;
    std::vector<std::string> parts;
    for (std::int32_t i = 0; i < length; ++i) {
        JSCValue* part = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
        const bool text = jsc_value_is_string(part);
        if (text) {
            char* chars = jsc_value_to_string(part);
            parts.emplace_back(chars);
            g_free(chars);
        }
        g_object_unref(part);
        if (!text) return std::nullopt;
    }
    return parts;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& view = *static_cast<ShellView*>(data);
    PendingReply pending{webkit_script_message_reply_ref(reply),
                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                         view.view ? WEBKIT_WEB_VIEW(g_object_ref(view.view)) : nullptr};
    // A view with no window yet (the main page loads before it) takes messages; one whose window is gone does not.
    if (!view.view || !shows_our_page(view)) {
        const char* uri = view.view ? webkit_web_view_get_uri(view.view) : nullptr;
        log_message(LogLevel::Warn, kBridgeLogTarget,
                    fmt::format("bridge message refused label={} uri={}", view.label, uri ? uri : "<none>"));
        send_reply(pending, false, std::string(kForeignPageRefusal));
        return TRUE;
    }
    auto parts = message_parts(value);
    if (!parts) {
        send_reply(pending, false, "malformed bridge message: the message is not a list of texts");
        return TRUE;
    }
    auto request = parse_bridge_message(std::move(*parts));
    if (!request) {
        send_reply(pending, false, request.error().joined());
        return TRUE;
    }
    handle_request(view, std::move(*request), pending);
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& view = *static_cast<ShellView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_app_page_url(uri)) return FALSE;
    log_message(LogLevel::Warn, kWindowLogTarget,
                fmt::format("navigation refused label={} uri={}", view.label, uri ? uri : "<none>"));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

std::vector<std::string> dropped_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return paths;
    for (gchar** uri = uris; *uri; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path) paths.emplace_back(path);
        g_free(path);
    }
    g_strfreev(uris);
    return paths;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer data) {
    auto& view = *static_cast<ShellView*>(data);
    deliver_script(view, drag_delivery_script("over", {}));
    return FALSE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    deliver_script(*static_cast<ShellView*>(data), drag_delivery_script("leave", {}));
}

void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint,
                           gpointer data) {
    auto& view = *static_cast<ShellView*>(data);
    deliver_script(view, drag_delivery_script("drop", dropped_paths(selection)));
}

}  // namespace

WebKitUserContentManager* create_bridge(ShellView& view) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string allowed = std::string(kAppOrigin) + "/*";
    const gchar* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(bridge_user_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string signal = "script-message-with-reply-received::" + std::string(kBridgeHandlerName);
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), &view);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(kBridgeHandlerName).c_str(), nullptr);
    return content;
}

void guard_navigation(ShellView& view) {
    g_signal_connect(view.view, "decide-policy", G_CALLBACK(on_decide_policy), &view);
    // A new document holds no answer yet; until it is committed, scripts still
    // run in the one it replaces.
    g_signal_connect(view.view, "load-changed", G_CALLBACK(+[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_COMMITTED) held_answer(web_view).forget();
                     }),
                     nullptr);
}

void watch_file_drags(ShellView& view) {
    g_signal_connect(view.view, "drag-motion", G_CALLBACK(on_drag_motion), &view);
    g_signal_connect(view.view, "drag-leave", G_CALLBACK(on_drag_leave), &view);
    g_signal_connect(view.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &view);
}

void deliver_script(ShellView& view, const std::string& script) {
    if (!view.view || !shows_our_page(view)) return;
    webkit_web_view_evaluate_javascript(view.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace marlinde::desktop_shell::gtk
