#include "ui_host/ui_host.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/assets/asset_layout.hpp"
#include "core/json/json_syntax.hpp"
#include "core/json/json_text.hpp"
#include "core/json/record_description.hpp"
#include "core/records/sync_json.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/sync_apply/snapshot.hpp"
#include "desktop_commands/dispatch/blocking_pool.hpp"
#include "desktop_commands/dispatch/database_notice.hpp"
#include "desktop_commands/dispatch/dispatch.hpp"
#include "desktop_commands/testing/fake_ports.hpp"
#include "desktop_services/updates/appimage_install.hpp"
#include "desktop_services/updates/update_url.hpp"
#include "desktop_shell/app_config/app_config.hpp"
#include "desktop_shell/first_screen/first_screen.hpp"
#include "desktop_shell/page_bridge/page_bridge.hpp"
#include "net/curl_http_transport.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::ui_host {
namespace {

using nlohmann::json;
using namespace marlinde::desktop_commands;

// The pages go out with the desktop program's own policy
// (desktop_shell::kContentSecurityPolicy), so that violations show here too.
using desktop_shell::kContentSecurityPolicy;
// The script in bridge_script.cpp listens for the same literal, so the two have to change
// together. The log's emitted() leaves this name out, since such an event comes from a test and
// not from the application.
constexpr std::string_view kDragDropEvent = "marlinde-ui-host://drag-drop";
// The tag put into the page and the route that answers it both use this path.
constexpr std::string_view kBridgePath = "/__ui_host/bridge.js";

// The payload is JSON text and stays text: it is never parsed on its way to a stream.
struct StreamedEvent {
    std::string name;
    std::string payload;
};

// JSON texts as one JSON array.
std::string json_list(const std::vector<std::string>& texts) {
    // A size above 1 means an entry already follows the bracket, so no texts give [] and two give
    // [a,b]. The texts go in unchecked and each has to be valid JSON already.
    std::string out = "[";
    for (const auto& text : texts) {
        if (out.size() > 1) out += ',';
        out += text;
    }
    return out + "]";
}

// Every event in the order emitted; each stream follows it from where it joined.
class EventLog final : public WebViewEvents {
public:
    // Emitting never waits for a page: the event is only stored, and success is reported even when
    // no stream is open.
    Result<void> deliver_to_web_views(std::string_view event, std::string_view payload_json) override {
        append(std::string(event), std::string(payload_json));
        return ok();
    }
    void append(std::string name, std::string payload) {
        std::lock_guard lock(mutex_);
        events_.push_back({std::move(name), std::move(payload)});
        // Each open stream waits on an HTTP thread of its own, so all of them have to be woken.
        changed_.notify_all();
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return events_.size();
    }
    // The events from `from` on, waiting up to `timeout` for one.
    std::vector<StreamedEvent> after(std::size_t from, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // Closing ends the wait as well, so a stream does not hold up the host's end for the rest
        // of its timeout. With `from` at 3, the wait ends once a fourth event is stored.
        changed_.wait_for(lock, timeout, [&] { return events_.size() > from || closed_; });
        // Reached without news after a timeout or a close. The check also keeps the iterator below
        // within the vector.
        if (from >= events_.size()) return {};
        // Returns copies, because an append after the lock is released may move the vector's
        // storage.
        return {events_.begin() + static_cast<std::ptrdiff_t>(from), events_.end()};
    }
    // Each change event as JSON text, with its payload as it went out.
    std::vector<std::string> emitted() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& event : events_) {
            if (event.name == kDragDropEvent) continue;
            std::string entry = "{\"event\":";
            // The name is plain text and needs quoting and escaping; the payload is JSON already
            // and goes in as it stands.
            marlinde::json::append_json_string(entry, event.name);
            out.push_back(std::move(entry) + ",\"payload\":" + event.payload + "}");
        }
        return out;
    }
    // Nothing sets the flag back, so a second call, as when the destructor follows stop(), changes
    // nothing.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Never trimmed: streams hold plain indexes into it, which removing entries would shift, and
    // emitted() reports from the first event on.
    std::vector<StreamedEvent> events_;
    bool closed_ = false;
};

// Window operations of the page and of the quick-capture port, in order.
class WindowLog final : public QuickCaptureWindow {
public:
    // No real window stands behind these calls. Each is only written down and reported as
    // successful.
    Result<void> show() override { return record("show_quick_capture", "quick-capture"); }
    Result<void> hide() override { return record("hide_quick_capture", "quick-capture"); }
    Result<void> set_expanded(bool expanded) override {
        return record(expanded ? "expand_quick_capture" : "collapse_quick_capture", "quick-capture");
    }
    // POST /window calls this directly, so the page's operations and those of the port share one
    // list and one order.
    Result<void> record(std::string operation, std::string window) {
        std::lock_guard lock(mutex_);
        // nlohmann/json reads a brace list of pairs that each begin with a string as an object, so
        // an entry becomes {"operation":...,"window":...}.
        operations_.push_back({{"operation", std::move(operation)}, {"window", std::move(window)}});
        return ok();
    }
    json operations() const {
        std::lock_guard lock(mutex_);
        return operations_;
    }

private:
    mutable std::mutex mutex_;
    // Starts as an array, so GET /windows answers [] and not null before the first operation.
    json operations_ = json::array();
};

// No network here: update checks and installs fail as offline.
class OfflineTransport final : public net::HttpTransport {
public:
    // Neither the request nor the sink is touched; the Offline kind lets callers tell this from
    // other failures.
    Result<net::HttpResponse> send(const net::HttpRequest&, net::BodySink*) override {
        return Error("error trying to connect: the UI test host reaches no network", ErrorKind::Offline);
    }
};

bool is_loopback_url(std::string_view url) {
    auto parts = updates::parse_absolute_url(url);
    return parts && parts->host == "127.0.0.1";
}

// Updates from a feed on this machine: requests anywhere else are refused.
class LoopbackTransport final : public net::HttpTransport {
public:
    explicit LoopbackTransport(std::unique_ptr<net::HttpTransport> inner) : inner_(std::move(inner)) {}
    Result<net::HttpResponse> send(const net::HttpRequest& request, net::BodySink* sink) override {
        // start() checks the configured base once, whereas this check runs for each request, so a
        // URL that points elsewhere is refused before the inner transport sees it.
        if (!is_loopback_url(request.url))
            return Error("error trying to connect: the UI test host reaches 127.0.0.1 only", ErrorKind::Offline);
        return inner_->send(request, sink);
    }

private:
    std::unique_ptr<net::HttpTransport> inner_;
};

// Case is ignored, so photo.PNG gives image/png. An unknown or missing extension gives
// application/octet-stream.
std::string mime_type_of(const std::filesystem::path& path) {
    static const std::vector<std::pair<std::string, std::string>> types{{".html", "text/html; charset=utf-8"},
                                                                        {".js", "text/javascript"},
                                                                        {".css", "text/css"},
                                                                        {".svg", "image/svg+xml"},
                                                                        {".png", "image/png"},
                                                                        {".jpg", "image/jpeg"},
                                                                        {".jpeg", "image/jpeg"},
                                                                        {".json", "application/json"},
                                                                        {".woff2", "font/woff2"},
                                                                        {".ico", "image/x-icon"},
                                                                        {".txt", "text/plain"},
                                                                        {".pdf", "application/pdf"},
                                                                        {".gif", "image/gif"},
                                                                        {".webp", "image/webp"}};
    std::string extension = path.extension().string();
    // A plain char may be negative, which tolower does not accept, hence the step through unsigned
    // char.
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [ext, type] : types)
        if (ext == extension) return type;
    return "application/octet-stream";
}

// An empty result means the file could not be opened; an empty file gives an empty text instead.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// `inner` lies inside `root`, links resolved.
bool lies_inside(const std::filesystem::path& inner, const std::filesystem::path& root) {
    std::error_code error;
    // canonical fails on a path that does not exist, so a missing file counts as outside. It also
    // resolves "..", which a comparison of the unresolved paths would let through.
    auto real = std::filesystem::canonical(inner, error);
    if (error) return false;
    auto real_root = std::filesystem::canonical(root, error);
    if (error) return false;
    // Compares whole path parts and not characters, so /d/assets-old does not count as lying in
    // /d/assets.
    auto [root_end, at] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
    // The root has to be used up with something of the path left over: for the root /d/assets,
    // /d/assets/a.png passes and /d/assets itself does not.
    return root_end == real_root.end() && at != real.end();
}

// The page with the bridge's script tag before the page's own scripts.
std::string inject_bridge(std::string html) {
    std::string tag = "<script src=\"" + std::string(kBridgePath) + "\"></script>";
    std::size_t at = html.find("<script");
    // A page without scripts gets the tag at the end of its head, and one without a closing head
    // tag gets it in front of everything.
    if (at == std::string::npos) at = html.find("</head>");
    if (at == std::string::npos) return tag + html;
    html.insert(at, tag);
    return html;
}

}  // namespace

// Everything one running host owns. HTTP threads run the routes at the same time, so the event log
// and the window log lock for themselves, and `mutex` covers the rest of what the routes record.
struct UiHost::Impl {
    UiHostOptions options;
    std::shared_ptr<LocalStore> store;
    // This log, the dialogs, the opener and the window log are shared with the application's
    // ports, so the routes read the very objects the commands act on.
    std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
    std::shared_ptr<testing::FakeFileDialogs> dialogs = std::make_shared<testing::FakeFileDialogs>();
    std::shared_ptr<testing::FakeOpener> opener = std::make_shared<testing::FakeOpener>();
    std::shared_ptr<WindowLog> windows = std::make_shared<WindowLog>();
    std::shared_ptr<AppHandle> app;
    httplib::Server server;
    // The port really bound, also when the system chose it; 0 until start() has bound one.
    int port = 0;
    // Works through a raw pointer to this Impl, so it has to be joined before the Impl is
    // destroyed.
    std::thread serving;
    std::unique_ptr<DatabaseWatch> database_watch;

    // Guards calls, feedback and clipboard.
    std::mutex mutex;
    // Each call as JSON text, its arguments as they came.
    std::vector<std::string> calls;
    json feedback = json::array();
    // Unset stands for an empty clipboard, which GET /clipboard answers with 404.
    std::optional<json> clipboard;
    // The commands run one at a time on one thread, in the order they came, as
    // the desktop program runs them on its main loop; the HTTP threads only
    // carry requests and answers. One long-lived thread also keeps one
    // allocator heap warm, where the HTTP threads would each fault theirs in.
    // Declared after what its commands use, so that it ends before them.
    BlockingPool commands{BlockingPoolLimits{.max_threads = 1, .keep_alive = std::chrono::hours(24)}};

    void routes();
    void answer_invoke(const httplib::Request& request, httplib::Response& response);
    void serve_events(httplib::Response& response);
    void serve_asset(const httplib::Request& request, httplib::Response& response);
    void serve_page(const httplib::Request& request, httplib::Response& response);
};

namespace {

// Routes with nothing to report pass nullptr, which goes out as the text null, so that a page
// parsing each answer as JSON still gets a valid body.
void send_json(httplib::Response& response, const json& value) {
    response.set_content(marlinde::json::to_compact_json(value), "application/json");
}

// Checks the syntax only: a number or an array passes too, so each route that needs an object has
// to test for it.
Result<json> body_json(const httplib::Request& request) {
    auto parsed = marlinde::json::parse_json(request.body);
    if (!parsed) return Error("the request body is no JSON: " + parsed.error().joined());
    return parsed;
}

// Sends head, body and tail one after the other as one body of known size,
// without joining them into one text. httplib compresses whole texts and
// chunked streams only, and on loopback compressing costs far more than it
// saves (brotli at its slowest setting takes about a second for the page's
// script and seconds for each list of 10,000 items). Images are not among the
// types httplib compresses, so attachment files keep the plain path.
void send_uncompressed(httplib::Response& response, const std::string& content_type, std::string body,
                       std::string_view head = {}, std::string_view tail = {}) {
    std::size_t total = head.size() + body.size() + tail.size();
    // An empty body goes out as plain content, so the provider below is only set up with at least
    // one byte to send.
    if (total == 0) return response.set_content("", content_type);
    // httplib calls the provider after this function has returned, so the body moves into storage
    // the provider shares. head and tail are captured as views only: callers have to pass texts
    // that outlive the response, such as literals.
    auto shared = std::make_shared<const std::string>(std::move(body));
    response.set_content_provider(
        total, content_type, [shared, head, tail](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Writes the overlap of the requested range with each part in turn. With a head of 19
            // bytes, a body of 100 and a tail of 1, a request for 110 bytes from offset 10 writes
            // the last 9 bytes of the head, the whole body and the tail.
            const std::string_view parts[] = {head, *shared, tail};
            std::size_t end = offset + length;
            std::size_t start = 0;
            for (std::string_view part : parts) {
                std::size_t from = std::max(offset, start), to = std::min(end, start + part.size());
                // A failed write returns false, which tells httplib to give up on this response.
                if (from < to && !sink.write(part.data() + (from - start), to - from)) return false;
                start += part.size();
            }
            return true;
        });
}

// Refusals are plain text with an error status, unlike a command that ran and failed, which
// answers 200 with ok false.
void refuse(httplib::Response& response, int status, std::string text) {
    response.status = status;
    response.set_content(std::move(text), "text/plain; charset=utf-8");
}

}  // namespace

// Records the call, hands it to the command thread and blocks this HTTP thread until the command
// has replied. A slow command therefore also holds up the HTTP threads of the calls queued behind
// it.
void UiHost::Impl::answer_invoke(const httplib::Request& request, httplib::Response& response) {
    // The arguments go to the dispatcher as the page wrote them, neither
    // parsed nor written again here, as the desktop program's bridge does.
    auto body = marlinde::json::outline_json_text(request.body);
    // Only the name is required. Missing args count as {}, a missing window as the main one, and a
    // missing page is left out of the log.
    std::optional<std::string> name;
    std::string args = "{}";
    std::string window(kMainWindowLabel);
    std::optional<std::string> page;
    bool understood = body.well_formed && body.object;
    for (const auto& member : body.members) {
        if (member.name == "args") {
            args = std::string(member.value);
            continue;
        }
        // Unknown members are passed over, not refused.
        if (member.name != "name" && member.name != "window" && member.name != "page") continue;
        auto text = marlinde::json::read_text<std::string>(member.value);
        // One bad member spoils the whole request, whatever follows it: {"name":"a","window":5} is
        // refused although its name is good.
        understood = understood && text.has_value();
        if (!text) continue;
        if (member.name == "name")
            name = std::move(*text);
        else if (member.name == "window")
            window = std::move(*text);
        else
            page = std::move(*text);
    }
    if (!understood || !name)
        return refuse(response, 400, "POST /invoke takes {\"name\": ..., \"args\": ..., \"window\": ...}");
    {
        // Recorded before the command runs, so /calls also shows calls that are still waiting or
        // that fail later.
        std::lock_guard lock(mutex);
        // Put together as text so that args appears exactly as it came, while the name, window and
        // page were decoded above and need escaping again.
        std::string call = "{\"name\":";
        marlinde::json::append_json_string(call, *name);
        call += ",\"args\":" + args + ",\"window\":";
        marlinde::json::append_json_string(call, window);
        if (page) {
            call += ",\"page\":";
            marlinde::json::append_json_string(call, *page);
        }
        calls.push_back(std::move(call) + "}");
    }
    // Shared, because the reply is a copyable callback and a promise cannot be copied. A promise
    // takes one value, so a command must not reply twice.
    auto answered = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answered->get_future();
    // The log entry holds its own copy of name and args, so both can be moved into the task here.
    commands.submit([this, answered,
                     call = CommandCall{std::move(*name), CommandPayload::json(std::move(args)), window}]() mutable {
        CommandReply reply([answered](CommandAnswer answer) { answered->set_value(std::move(answer)); });
        dispatch_desktop_command(app, call, reply);
    });
    // Waits for the reply and not for the end of the task.
    CommandAnswer answer = future.get();
    // The error text is quoted and escaped on this path, since it becomes a JSON string, whereas a
    // successful answer is JSON text already.
    if (!answer.ok) return send_json(response, json{{"ok", false}, {"error", answer.text}});
    // The answer is the command's JSON text already: sent as it stands between
    // the wrapper's two halves, neither parsed again nor copied (a list of
    // 10,000 items is megabytes).
    send_uncompressed(response, "application/json", std::move(answer.text), R"({"ok":true,"value":)", "}");
}

void UiHost::Impl::serve_events(httplib::Response& response) {
    // The provider outlives this function, so it keeps its own share of the log.
    auto log = events;
    // Taken when the request arrives, not at the first chunk, so events stored in between still go
    // out. Earlier ones are not replayed: with 5 events stored, the stream begins at index 5.
    // httplib may copy the provider, so cursor and greeted sit behind shared pointers and all
    // copies see one position.
    auto cursor = std::make_shared<std::size_t>(log->size());
    auto greeted = std::make_shared<bool>(false);
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream", [log, cursor, greeted](std::size_t, httplib::DataSink& sink) {
            if (!*greeted) {
                *greeted = true;
                // A line starting with a colon is a comment in an event stream. Sending it at once
                // lets the browser see the stream as open without waiting for the first event.
                std::string hello = ": connected\n\n";
                return sink.write(hello.data(), hello.size());
            }
            // Ends the stream once the host is stopping, which gives its HTTP thread back.
            if (log->closed()) {
                sink.done();
                return true;
            }
            // After half a second without news a ping goes out, another comment the browser
            // ignores. Writing it is how a page that has gone away is noticed, since otherwise the
            // thread would wait on for an event.
            auto fresh = log->after(*cursor, std::chrono::milliseconds(500));
            std::string chunk = fresh.empty() ? std::string(": ping\n\n") : std::string();
            for (const auto& event : fresh) {
                // A blank line ends each event, and a line break inside the payload would cut its
                // data short, so payloads have to be JSON on one line.
                chunk += "event: " + event.name + "\n";
                chunk += "data: " + event.payload + "\n\n";
            }
            *cursor += fresh.size();
            return sink.write(chunk.data(), chunk.size());
        });
}

// Cutting off "/asset" keeps the slash behind it: /asset/home/u/a.png gives /home/u/a.png.
void UiHost::Impl::serve_asset(const httplib::Request& request, httplib::Response& response) {
    // "/asset/<segment>/<segment>..." is the absolute path; httplib has decoded it.
    std::filesystem::path path = request.path.substr(std::string_view("/asset").size());
    auto data = asset_data_directory(*store);
    // The request names an absolute path, so this test alone decides what can be read: files below
    // the store's assets and cache directories. A missing file fails it as well and gets the same
    // 404.
    bool allowed = data && (lies_inside(path, *data / "assets") || lies_inside(path, *data / "cache"));
    if (!allowed) return refuse(response, 404, "outside the asset scope");
    auto content = read_file(path);
    if (!content) return refuse(response, 404, "not found");
    response.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
    response.set_content(std::move(*content), mime_type_of(path));
}

void UiHost::Impl::serve_page(const httplib::Request& request, httplib::Response& response) {
    // Without a dist directory the other routes still work; only pages are refused.
    if (!options.dist) return refuse(response, 404, "no web UI: start with --dist DIR");
    // The leading slash has to go: joining an absolute path to dist would replace dist instead of
    // extending it. /assets/a.js becomes assets/a.js.
    std::string relative = request.path == "/" ? "index.html" : request.path.substr(1);
    std::filesystem::path file = *options.dist / relative;
    // Also turns away files that do not exist, since their path cannot be resolved.
    if (!lies_inside(file, *options.dist)) return refuse(response, 404, "not found");
    auto content = read_file(file);
    if (!content) return refuse(response, 404, "not found");
    response.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
    // The build names each script and style sheet after its content, so those
    // never change under their name and the browser may keep them between
    // loads; the page itself, which carries the bridge, is read fresh each time.
    bool content_named = relative.starts_with("assets/");
    // The max-age is 365 days in seconds.
    response.set_header("Cache-Control", content_named ? "public, max-age=31536000, immutable" : "no-store");
    if (file.filename() == "index.html") {
        // Filled in before the bridge is injected, so that the bridge's tag also comes ahead of a
        // script this step may add.
        if (options.first_screen) {
            auto screen = read_file(*options.dist / desktop_shell::kFirstScreenTemplatePath.substr(1));
            // A 500 and not a 404, because the requested page exists and it is the build that
            // lacks what the option needs.
            if (!screen) return refuse(response, 500, "the built UI has no first screen template");
            auto parsed = desktop_shell::parse_first_screen_template(*screen);
            if (!parsed) return refuse(response, 500, parsed.error().joined());
            // The browser finds its own font for system-ui.
            *content = desktop_shell::main_window_document(
                std::move(*content),
                desktop_shell::read_first_screen(*store, *parsed, [] { return desktop_shell::locale_clock_time(); }),
                true);
        }
        *content = inject_bridge(std::move(*content));
    }
    send_uncompressed(response, mime_type_of(file), std::move(*content));
}

// httplib tries the patterns of a method in the order they were added, so the catch-all for pages
// has to stay last: a GET route added after it would never be reached. The handlers hold a pointer
// to this Impl, which therefore has to outlive the server's work.
void UiHost::Impl::routes() {
    server.Post("/invoke", [this](const httplib::Request& q, httplib::Response& r) { answer_invoke(q, r); });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& r) { serve_events(r); });
    server.Get("/calls", [this](const httplib::Request&, httplib::Response& r) {
        std::lock_guard lock(mutex);
        r.set_content(json_list(calls), "application/json");
    });
    server.Get("/opened", [this](const httplib::Request&, httplib::Response& r) { send_json(r, opener->opened()); });
    server.Get("/emitted", [this](const httplib::Request&, httplib::Response& r) {
        r.set_content(json_list(events->emitted()), "application/json");
    });
    server.Get("/windows",
               [this](const httplib::Request&, httplib::Response& r) { send_json(r, windows->operations()); });
    server.Post("/window", [this](const httplib::Request& q, httplib::Response& r) {
        auto body = body_json(q);
        if (!body || !(*body)["operation"].is_string())
            return refuse(r, 400, "POST /window takes {\"operation\": ...}");
        (void)windows->record((*body)["operation"], body->value("window", std::string(kMainWindowLabel)));
        send_json(r, nullptr);
    });
    server.Get("/clipboard", [this](const httplib::Request&, httplib::Response& r) {
        // Held while the answer is written, since /control/clipboard may replace or clear the
        // value from another thread.
        std::lock_guard lock(mutex);
        if (!clipboard) return refuse(r, 404, "clipboard is empty");
        send_json(r, *clipboard);
    });
    server.Get(std::string(kBridgePath), [](const httplib::Request&, httplib::Response& r) {
        r.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
        send_uncompressed(r, "text/javascript", desktop_shell::http_page_bridge_script());
    });
    server.Post("/control/dialog", [this](const httplib::Request& q, httplib::Response& r) {
        auto body = body_json(q);
        if (!body || !body->is_object()) return refuse(r, 400, "POST /control/dialog takes an object");
        // Each post queues one outcome. "gone" wins over "paths", so {"gone":true,"paths":["/a"]}
        // queues gone, and an object with neither, such as {}, queues a cancel.
        if (body->value("gone", false))
            dialogs->queue_gone();
        else if (body->contains("paths"))
            dialogs->queue_paths((*body)["paths"].get<std::vector<std::string>>());
        else
            dialogs->queue_cancel();
        send_json(r, nullptr);
    });
    server.Get("/control/dialogs", [this](const httplib::Request&, httplib::Response& r) {
        json shown = json::array();
        for (const auto& dialog : dialogs->shown()) {
            json filters = json::array();
            for (const auto& filter : dialog.filters)
                filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
            shown.push_back({{"kind", dialog.save ? "save" : "open"},
                             {"filters", filters},
                             {"proposedName", dialog.proposed_name},
                             {"multiple", dialog.multiple}});
        }
        send_json(r, shown);
    });
    server.Post("/control/clipboard", [this](const httplib::Request& q, httplib::Response& r) {
        auto body = body_json(q);
        if (!body || !body->is_object()) return refuse(r, 400, "POST /control/clipboard takes an object");
        std::lock_guard lock(mutex);
        // An object with this member is kept whole and handed back as it is by GET /clipboard; one
        // without it, such as {}, empties the clipboard.
        if (body->contains("rgbaBase64"))
            clipboard = *body;
        else
            clipboard.reset();
        send_json(r, nullptr);
    });
    server.Post("/control/drop", [this](const httplib::Request& q, httplib::Response& r) {
        auto body = body_json(q);
        if (!body || !body->is_object()) return refuse(r, 400, "POST /control/drop takes an object");
        // Both members have defaults, so {} stands for a drop without files.
        json event{{"type", body->value("type", std::string("drop"))},
                   {"paths", body->value("paths", std::vector<std::string>{})}};
        // Takes the same log as the application's events, so a stream delivers the drop in its
        // place among them.
        events->append(std::string(kDragDropEvent), marlinde::json::to_compact_json(event));
        send_json(r, nullptr);
    });
    server.Post("/control/opener", [this](const httplib::Request& q, httplib::Response& r) {
        auto body = body_json(q);
        // Not refused when the body is no object: that case, like a missing member, sets an empty
        // text.
        opener->set_failure(body && body->is_object() ? body->value("failure", std::string()) : std::string());
        send_json(r, nullptr);
    });
    // The feedback endpoint, so that a submission never leaves the machine.
    server.Post("/feedback-submit", [this](const httplib::Request& q, httplib::Response& r) {
        auto body = body_json(q);
        std::lock_guard lock(mutex);
        // A body that is no JSON is kept as a JSON string, so a test can still see what was sent.
        feedback.push_back(body ? *body : json(q.body));
        // Counted after the entry was added and under the same lock, so the first receipt is
        // FB-UIHOST-1 and no two submissions share a number.
        send_json(r, {{"receiptId", "FB-UIHOST-" + std::to_string(feedback.size())}, {"message", "Feedback received"}});
    });
    server.Get("/feedback", [this](const httplib::Request&, httplib::Response& r) {
        std::lock_guard lock(mutex);
        send_json(r, feedback);
    });
    // Items, spaces and space types with their own times, written as a new
    // device writes a Cloud Sync snapshot: tests seed fixed data with it.
    server.Post("/control/seed", [this](const httplib::Request& q, httplib::Response& r) {
        auto snapshot = deserialize_sync_snapshot(q.body);
        // The text null is valid JSON but yields no snapshot, so it is refused apart from texts
        // that fail to parse, each with its own message.
        if (!snapshot || !*snapshot)
            return refuse(
                r, 400,
                "POST /control/seed takes a snapshot: " + (snapshot ? std::string("null") : snapshot.error().joined()));
        // The request itself was understood by now, so a failure here is the store's and answers
        // 500.
        if (auto applied = apply_sync_snapshot(*store, **snapshot); !applied)
            return refuse(r, 500, applied.error().joined());
        send_json(r, nullptr);
    });
    server.Get(R"(/asset/.*)", [this](const httplib::Request& q, httplib::Response& r) { serve_asset(q, r); });
    server.Get(R"(/.*)", [this](const httplib::Request& q, httplib::Response& r) { serve_page(q, r); });
}

UiHost::UiHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The listening thread uses the Impl, so it is stopped and joined before the Impl goes. The join
// is skipped if wait() has done it already.
UiHost::~UiHost() {
    stop();
    if (impl_->serving.joinable()) impl_->serving.join();
}

// A failure at any step returns an Error before the listening thread exists, and the unique_ptr
// then takes down what was built so far.
Result<std::unique_ptr<UiHost>> UiHost::start(UiHostOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    auto opened = open_local_store_at(impl->options.database);
    if (!opened) return Error("open the UI test host's database", std::move(opened.error()));
    // Lists are answered as the desktop program answers them, kept answers included.
    opened->keep_list_answers();
    // Shared by the application's state and by the routes that serve assets, fill the first screen
    // and seed data, so they all see one store.
    impl->store = std::make_shared<LocalStore>(std::move(*opened));

    DesktopPorts ports;
    ports.web_views = impl->events;
    ports.dialogs = impl->dialogs;
    ports.opener = impl->opener;
    ports.screen = std::make_shared<testing::FakeScreenCapture>(64, 48);
    ports.quick_capture = impl->windows;
    ports.shortcut = std::make_shared<testing::FakeGlobalShortcut>();
    ports.http = net::make_curl_http_transport;
    // The default for updates: making a transport succeeds, but each request on it fails as
    // offline. An update base given in the options replaces this below.
    ports.update_http = []() -> Result<std::unique_ptr<net::HttpTransport>> {
        return std::unique_ptr<net::HttpTransport>(std::make_unique<OfflineTransport>());
    };
    ports.cloud_sync = application::cloud_sync_services(std::make_shared<sync::SecretServiceTokenStore>(), ports.http);
    DesktopSettings settings = process_desktop_settings();
    if (impl->options.update_base) {
        // Refused at the start, so a wrong base shows as a clear error and not as an offline
        // failure at the first update check.
        if (!is_loopback_url(*impl->options.update_base))
            return Error("the update base must be a URL on 127.0.0.1: " + *impl->options.update_base);
        ports.update_http = []() -> Result<std::unique_ptr<net::HttpTransport>> {
            auto curl = TRY(context(net::make_curl_http_transport(), "make the update transport"));
            return std::unique_ptr<net::HttpTransport>(std::make_unique<LoopbackTransport>(std::move(curl)));
        };
        settings.updater.update_base = *impl->options.update_base;
        settings.updater.allow_loopback_http = true;
    }
    // The host is no AppImage: updates are offered as manual downloads.
    settings.install_target = [] { return updates::appimage_install_target(updates::RunningProgram{}); };
    // Captures its own copy of the path, since this function may be called long after start() has
    // returned.
    settings.open_store = [path = impl->options.database] { return open_local_store_file(path); };
    // Ports and settings are moved away here, so changes to them have to come before this line.
    impl->app =
        std::make_shared<AppHandle>(ManagedState{make_app_state(impl->store)}, std::move(ports), std::move(settings));
    impl->database_watch = TRY(watch_profile_database(impl->app));

    // Each open /events stream holds a thread for as long as it lasts, and each /invoke holds one
    // until its command replies. Three open pages thus leave 29 threads for other connections.
    // httplib takes ownership of the pool.
    impl->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Answers go out in pieces (the wrapper's halves around the command's text):
    // with Nagle's algorithm each later small piece waited for the browser's
    // delayed acknowledgement, about 40 ms per small answer.
    impl->server.set_tcp_nodelay(true);
    // Added before the server listens, so the first request already finds its route.
    impl->routes();
    // Port 0 lets the system choose a free one. Binding happens on this thread and not on the
    // listening one, so a taken port can be returned as an error.
    if (impl->options.port == 0) {
        impl->port = impl->server.bind_to_any_port("127.0.0.1");
        if (impl->port < 0) return Error("listen on 127.0.0.1: no free port");
    } else {
        if (!impl->server.bind_to_port("127.0.0.1", impl->options.port))
            return Error("listen on 127.0.0.1:" + std::to_string(impl->options.port) + ": the port is taken");
        impl->port = impl->options.port;
    }
    // Feedback goes to the host's own endpoint unless the test names another.
    ::setenv("MARLINDE_FEEDBACK_API_BASE_URL", ("http://127.0.0.1:" + std::to_string(impl->port)).c_str(), 0);
    // Moving the unique_ptr into the host leaves the Impl at its address, so this pointer stays
    // valid until the destructor has joined the thread.
    auto* raw = impl.get();
    impl->serving = std::thread([raw] { raw->server.listen_after_bind(); });
    return std::unique_ptr<UiHost>(new UiHost(std::move(impl)));
}

// Has no slash at the end, so a path such as /calls can be appended directly.
std::string UiHost::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// Blocks until the server stops listening, which takes a stop() from another thread. After an
// earlier join it returns at once.
void UiHost::wait() {
    if (impl_->serving.joinable()) impl_->serving.join();
}

// The log is closed first, so streams waiting for events wake up and end; the server would
// otherwise wait for their threads while finishing. This does not join the listening thread, which
// is left to wait() or the destructor.
void UiHost::stop() {
    impl_->events->close();
    impl_->server.stop();
}

}  // namespace marlinde::ui_host
