/*
 * Runs the backend as a real HTTP server on the loopback address, on a thread of its own. Each
 * request is turned into a view, given a route, matched with a pending fault, answered, logged and
 * copied into the library's response. Control requests skip the fault and the log. Starting binds
 * the port before listening, so the base URL is known before the first request is served, and the
 * destructor ends waiting replies before it joins the thread.
 */
#include "test_backend.hpp"

#include <chrono>
#include <thread>

#include <httplib.h>

#include "auth_routes.hpp"
#include "browser_pages.hpp"
#include "control_routes.hpp"
#include "core/json/json_text.hpp"
#include "routes.hpp"
#include "sync_routes.hpp"

namespace marlinde::sync_backend {
namespace {

// The result points into the request's own headers and must not outlive it. An absent header gives
// nullopt, while one sent empty gives an empty view.
std::optional<std::string_view> header(const httplib::Request& request, const char* name) {
    auto it = request.headers.find(name);  // the library compares header names without regard to case
    if (it == request.headers.end()) return std::nullopt;
    return it->second;
}

Request view_of(const httplib::Request& request) {
    Request view;
    view.method = request.method;
    view.path = request.path;
    view.body = request.body;
    view.content_type = header(request, "Content-Type").value_or("");
    view.authorization = header(request, "Authorization");
    view.apikey = header(request, "apikey");
    // The library wants a C string here, so the constant must end in a null character.
    view.control_secret = header(request, kControlSecretHeader.data());
    view.params = &request.params;
    return view;
}

Reply handle_route(Backend& backend, std::string_view route, const Request& request,
                   const std::optional<Fault>& fault) {
    // An empty route, which serve passes on for an unknown path, ends in a 404.
    if (is_sync_endpoint(route)) return handle_sync_endpoint(backend, route, request, fault);
    if (route == "auth-browser-start") return serve_browser_start(backend, request);
    if (route == "auth-browser-authorize") return serve_browser_authorize(backend, request);
    if (route == "signup" || route.starts_with("token:")) return handle_auth_route(backend, route, request);
    return error_reply(404, "not_found", "no such route");
}

Reply status_fault_reply(const Fault& fault) {
    // A 2xx reply is a reply as a server would send it, whatever its bytes.
    bool is_json = fault.status / 100 == 2 || json::parse_json(fault.body).has_value();
    return Reply{fault.status, fault.body, is_json ? "application/json" : "text/plain; charset=utf-8", {}};
}

// The faults that change a reply already made, and the slow or held reply.
void finish_with_fault(Backend& backend, std::string_view route, const Fault& fault, Reply& reply) {
    // The handler has already run, so its effects stand: a push whose reply is emptied here has
    // still stored its events. Trailing data turns {} into {}{"trailing":true}, two values where a
    // client expects one.
    switch (fault.kind) {
        case FaultKind::EmptyBody: reply.body.clear(); break;
        case FaultKind::TrailingData: reply.body += R"({"trailing":true})"; break;
        case FaultKind::Slow: backend.wait(fault.delay); break;
        case FaultKind::Hold: backend.hold(route); break;
        default: break;
    }
}

void serve(Backend& backend, const httplib::Request& http_request, httplib::Response& http_response) {
    Request request = view_of(http_request);
    Reply reply;
    if (is_control_path(request.path)) {
        reply = handle_control(backend, request);
    } else {
        std::string route = route_of(request.path, request.param("grant_type").value_or(""));
        // The temporary lock ends with this statement, before a handler takes its own and before a
        // slow or held reply waits. A request without a route uses up no fault.
        std::optional<Fault> fault = route.empty() ? std::nullopt : backend.lock()->faults.take(route);
        // A status fault replaces the handler altogether, so the request changes nothing in the
        // backend.
        reply = fault && fault->kind == FaultKind::Status ? status_fault_reply(*fault)
                                                          : handle_route(backend, route, request, fault);
        if (fault) finish_with_fault(backend, route, *fault, reply);
        // Logged after the fault has been applied, so an emptied reply counts 0 bytes and a held
        // one shows up only once let go. It must also stay ahead of the move of the body below,
        // which would spoil the size.
        backend.log().add(RequestRecord{std::string(request.method), std::string(request.path), route, reply.status,
                                        request.body.size(), reply.body.size(), request.authorization.has_value(),
                                        fault ? std::string(fault_kind_name(fault->kind)) : std::string()});
    }
    http_response.status = reply.status;
    if (!reply.location.empty()) http_response.set_header("Location", reply.location);
    http_response.set_content(std::move(reply.body), reply.content_type.c_str());
}

}  // namespace

// The thread uses the server beside it, so it has to be joined before this is destroyed.
struct TestBackend::Server {
    httplib::Server http;
    std::thread thread;
    int port = 0;
};

TestBackend::TestBackend(BackendOptions options) : Backend(std::move(options)), server_(std::make_unique<Server>()) {}

Result<std::unique_ptr<TestBackend>> TestBackend::start(BackendOptions options) {
    TRY(Backend::check(options));
    std::unique_ptr<TestBackend> backend(new TestBackend(std::move(options)));
    httplib::Server& http = backend->server_->http;

    // Capturing a reference is sound because the backend lives on the heap: returning the
    // unique_ptr does not change its address.
    httplib::Server::Handler handler = [&self = *backend](const httplib::Request& request,
                                                          httplib::Response& response) {
        serve(self, request, response);
    };
    // One handler takes every path, so that unknown routes are answered and logged by serve rather
    // than by the library.
    http.Get(".*", handler);
    http.Post(".*", handler);
    http.Put(".*", handler);
    http.Patch(".*", handler);
    http.Delete(".*", handler);
    http.Options(".*", handler);
    // An exception that leaves serve has skipped the log, so such a request has a 500 reply but no
    // record.
    http.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        Reply reply = error_reply(500, "server_error", "the backend failed while handling the request");
        response.status = reply.status;
        response.set_content(reply.body, reply.content_type.c_str());
    });
    http.set_payload_max_length(backend->options().max_body_bytes);
    // One request per connection: stopping then never waits on an idle client.
    http.set_keep_alive_max_count(1);
    http.set_keep_alive_timeout(1);
    // Without it, small replies wait on the client's delayed ACK.
    http.set_tcp_nodelay(true);

    // The system picks a free port, which lets several backends run side by side. A negative
    // result means that binding failed.
    int port = http.bind_to_any_port("127.0.0.1");
    if (port < 0) return Error("bind the sync test backend to 127.0.0.1");
    backend->server_->port = port;
    backend->set_base_url("http://127.0.0.1:" + std::to_string(port));
    backend->server_->thread = std::thread([&http] { http.listen_after_bind(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Returns to the caller only when the server is running, looking once a millisecond for up to
    // 60 seconds.
    while (!http.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) return Error("start the sync test backend");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return backend;
}

TestBackend::~TestBackend() {
    // Must come first: a handler still waiting on a slow or held reply would keep the join below
    // from ending.
    stop_waiting();
    server_->http.stop();
    // The thread was never started if binding failed, and joining it then would throw.
    if (server_->thread.joinable()) server_->thread.join();
}

int TestBackend::port() const { return server_->port; }

Result<BackendWithUser> start_backend_with_user(std::string_view email, std::string_view password) {
    auto backend = TRY(TestBackend::start());
    // If creating the user fails, the error is returned and the backend, already running, is shut
    // down by its destructor.
    auto user_id = TRY(backend->create_user(email, password));
    return BackendWithUser{std::move(backend), std::move(user_id)};
}

}  // namespace marlinde::sync_backend
