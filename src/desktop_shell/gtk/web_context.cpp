// The web context both views share: persistent website data under a fixed
// directory (local storage survives restarts, the origin never changes), the
// page scheme serving the embedded UI with its content-security policy, and
// the asset scheme serving attachment files inside the asset scope.
#include <libsoup/soup.h>

#include <fmt/format.h>
#include <system_error>

#include "core/assets/mime.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/private_files.hpp"
#include "desktop_shell/embedded_ui/embedded_ui.hpp"
#include "desktop_shell/gtk/main_thread.hpp"
#include "desktop_shell/gtk/shell_impl.hpp"

namespace marlinde::desktop_shell::gtk {

namespace {

// The view a request comes from, when it is one of ours.
const ShellView* requesting_view(Shell::Impl& shell, WebKitURISchemeRequest* request) {
    // Views are matched by pointer identity, so the address a page claims to have plays no part.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    for (const auto& [label, entry] : shell.views)
        if (entry->view == view) return entry.get();
    // The main page loads before its window holds it.
    if (shell.early_main_view && shell.early_main_view->view == view) return shell.early_main_view.get();
    // Null tells the scheme handlers to refuse the request.
    return nullptr;
}

bool request_from_our_view(Shell::Impl& shell, WebKitURISchemeRequest* request) {
    return requesting_view(shell, request) != nullptr;
}

// Answers with a status and an empty body. WebKit wants a stream even then, so an empty memory
// stream of length 0 stands in; the response and the request take their own references, and the
// local ones are dropped at the end.
void finish_with_status(WebKitURISchemeRequest* request, int status, std::string_view reason) {
    GInputStream* empty = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
    webkit_uri_scheme_response_set_status(response, status, std::string(reason).c_str());
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(empty);
}

// Sends a 200 answer from `stream`, which stays the caller's to release. A length of -1 means that
// the size is not known.
void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length,
                        std::string_view mime_type, bool with_policy) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    const std::string full_type(mime_type);
    // WebKit's content type is set without parameters, while the header below keeps them:
    // "text/html; charset=utf-8" is cut to "text/html". Without a semicolon, find gives npos and
    // the whole text is kept.
    const std::string bare_type = full_type.substr(0, full_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, bare_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", full_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (with_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Sends text held in memory, with the policy header. The string moves to the heap and the GBytes
// points into it without copying; its free function deletes the string once the last reader,
// possibly after this function returns, lets go.
void finish_with_text(WebKitURISchemeRequest* request, std::string text, std::string_view mime_type) {
    auto* bytes = new std::string(std::move(text));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    finish_with_stream(request, stream, static_cast<gint64>(g_bytes_get_size(body)), mime_type, true);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// Checks run from cheap to costly: a foreign view gets 403, an address outside the origin 404, an
// asset that cannot be read 500 and an unknown one 404.
void serve_app_page(WebKitURISchemeRequest* request, gpointer data) {
    auto& shell = *static_cast<Shell::Impl*>(data);
    const ShellView* view = requesting_view(shell, request);
    if (!view) return finish_with_status(request, 403, "Forbidden");
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string origin = std::string(kAppOrigin);
    // The slash is part of the test so that a longer host name starting with the same text does
    // not pass for the origin.
    if (!uri.starts_with(origin + "/")) return finish_with_status(request, 404, "Not Found");
    // Cutting off just the origin keeps the leading slash, the form asset paths have, as in
    // "/index.html".
    auto asset = find_embedded_ui_asset(std::string_view(uri).substr(origin.size()));
    if (!asset) {
        log_message(LogLevel::Error, kWindowLogTarget,
                    fmt::format("embedded UI asset unreadable error={}", asset.error().joined()));
        return finish_with_status(request, 500, "Internal Server Error");
    }
    if (!*asset) return finish_with_status(request, 404, "Not Found");
    // The main window's start page may be rewritten by a hook from the settings before it is sent;
    // other views and other files get the embedded bytes as they are.
    if (view->label == kMainWindowLabel && (*asset)->path == "/index.html" && shell.settings.main_window_document) {
        // The answer may come after this handler has returned, so the request needs a reference of
        // its own until then. The callback releases it once the page is sent.
        g_object_ref(request);
        shell.settings.main_window_document(
            std::move((*asset)->bytes), [request, mime_type = std::string((*asset)->mime_type)](std::string page) {
                // The hook may answer on another thread, and WebKit objects belong to the main
                // one. `mutable` lets the page text be moved out of the lambda; otherwise it would
                // be copied.
                run_on_main_thread([request, mime_type, page = std::move(page)]() mutable {
                    finish_with_text(request, std::move(page), mime_type);
                    g_object_unref(request);
                });
            });
        return;
    }
    finish_with_text(request, std::move((*asset)->bytes), (*asset)->mime_type);
}

// Serves a file that the asset scope admits. A foreign view or a refused address gets 403, and a
// file that cannot be opened gets 404.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto& shell = *static_cast<Shell::Impl*>(data);
    if (!request_from_our_view(shell, request)) return finish_with_status(request, 403, "Forbidden");
    // The scope decides on the path before the file is touched, so a refused address does not
    // reveal whether a file exists there.
    auto path = resolve_asset_url(shell.asset_scope, webkit_uri_scheme_request_get_uri(request));
    if (!path) {
        log_message(LogLevel::Warn, kWindowLogTarget,
                    fmt::format("asset request refused error={}", path.error().joined()));
        return finish_with_status(request, 403, "Forbidden");
    }
    GFile* file = g_file_new_for_path(path->c_str());
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    if (!stream) {
        log_message(LogLevel::Warn, kWindowLogTarget, fmt::format("asset request failed error={}", error->message));
        g_error_free(error);
        return finish_with_status(request, 404, "Not Found");
    }
    std::error_code size_error;
    // The non-throwing overload is needed because this runs as a C callback from WebKit. If the
    // size cannot be read, the stream is still sent, with length -1.
    const auto size = std::filesystem::file_size(*path, size_error);
    finish_with_stream(request, G_INPUT_STREAM(stream), size_error ? -1 : static_cast<gint64>(size),
                       mime_type_for_file_name(path->filename().string()), false);
    g_object_unref(stream);
}

}  // namespace

// Builds the context and stores it in `shell.context`. `shell` is handed to both scheme handlers
// as a bare pointer, so it must outlive the context and stay at the same address.
Result<void> create_web_context(Shell::Impl& shell) {
    const auto data = shell.settings.web_data_directory;
    const std::string data_dir = (data / "data").string();
    const std::string cache_dir = (data / "cache").string();
    // Local storage is the user's own: its folders are private, as the
    // profile's are (WebKit would create them with the default mode).
    for (const std::string& dir : {data_dir, cache_dir})
        if (auto created = create_private_directories(dir); !created)
            log_message(
                LogLevel::Error, kWindowLogTarget,
                fmt::format("web view data folder not created folder={} error={}", dir, created.error().joined()));
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    if (!manager) return Error("create the web views' data manager");
    shell.context = webkit_web_context_new_with_website_data_manager(manager);
    // The context holds its own reference to the manager. Releasing ours before the null check
    // covers the failure path as well.
    g_object_unref(manager);
    if (!shell.context) return Error("create the web context");
    webkit_web_context_set_cache_model(shell.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
    // Custom schemes are otherwise treated as insecure and closed to cross-origin requests. The
    // page lives under one scheme and its attachments under the other, so both are registered for
    // both.
    for (std::string_view scheme : {kAppScheme, kAssetScheme}) {
        const std::string name(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    webkit_web_context_register_uri_scheme(shell.context, std::string(kAppScheme).c_str(), serve_app_page, &shell,
                                           nullptr);
    webkit_web_context_register_uri_scheme(shell.context, std::string(kAssetScheme).c_str(), serve_asset, &shell,
                                           nullptr);
    return ok();
}

}  // namespace marlinde::desktop_shell::gtk
