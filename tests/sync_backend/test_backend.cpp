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
    view.control_secret = header(request, kControlSecretHeader.data());
    view.params = &request.params;
    return view;
}

Reply handle_route(Backend& backend, std::string_view route, const Request& request, const std::optional<Fault>& fault) {
    if (is_sync_endpoint(route)) return handle_sync_endpoint(backend, route, request, fault);
    if (route == "auth-browser-start") return serve_browser_start(backend, request);
    if (route == "auth-browser-authorize") return serve_browser_authorize(backend, request);
    if (route == "signup" || route.starts_with("token:")) return handle_auth_route(backend, route, request);
    return error_reply(404, "not_found", "no such route");
}

Reply status_fault_reply(const Fault& fault) {
    bool is_json = parse_json(fault.body).has_value();
    return Reply{fault.status, fault.body, is_json ? "application/json" : "text/plain; charset=utf-8", {}};
}

// The faults that change a reply already made, and the slow reply.
void finish_with_fault(Backend& backend, const Fault& fault, Reply& reply) {
    switch (fault.kind) {
        case FaultKind::EmptyBody: reply.body.clear(); break;
        case FaultKind::TrailingData: reply.body += R"({"trailing":true})"; break;
        case FaultKind::Slow: backend.wait(fault.delay); break;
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
        std::optional<Fault> fault = route.empty() ? std::nullopt : backend.lock()->faults.take(route);
        reply = fault && fault->kind == FaultKind::Status ? status_fault_reply(*fault)
                                                           : handle_route(backend, route, request, fault);
        if (fault) finish_with_fault(backend, *fault, reply);
        backend.log().add(RequestRecord{std::string(request.method), std::string(request.path), route, reply.status,
                                        request.body.size(), reply.body.size(), request.authorization.has_value(),
                                        fault ? std::string(fault_kind_name(fault->kind)) : std::string()});
    }
    http_response.status = reply.status;
    if (!reply.location.empty()) http_response.set_header("Location", reply.location);
    http_response.set_content(std::move(reply.body), reply.content_type.c_str());
}

}  // namespace

struct TestBackend::Running {
    explicit Running(BackendOptions options) : backend(std::move(options)) {}

    Backend backend;
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

Result<std::unique_ptr<TestBackend>> TestBackend::start(BackendOptions options) {
    TRY(Backend::check(options));
    auto running = std::make_unique<Running>(std::move(options));
    Backend& backend = running->backend;
    httplib::Server& server = running->server;

    httplib::Server::Handler handler = [&backend](const httplib::Request& request, httplib::Response& response) {
        serve(backend, request, response);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        Reply reply = error_reply(500, "server_error", "the backend failed while handling the request");
        response.status = reply.status;
        response.set_content(reply.body, reply.content_type.c_str());
    });
    server.set_payload_max_length(backend.options().max_body_bytes);
    // One request per connection: stopping then never waits on an idle client.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);

    running->port = server.bind_to_any_port("127.0.0.1");
    if (running->port < 0) return Error("bind the sync test backend to 127.0.0.1");
    backend.set_base_url("http://127.0.0.1:" + std::to_string(running->port));
    running->thread = std::thread([&server] { server.listen_after_bind(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            server.stop();
            running->thread.join();
            return Error("start the sync test backend");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::unique_ptr<TestBackend>(new TestBackend(std::move(running)));
}

TestBackend::TestBackend(std::unique_ptr<Running> running) : running_(std::move(running)) {}

TestBackend::~TestBackend() {
    running_->backend.stop_waiting();
    running_->server.stop();
    running_->thread.join();
}

int TestBackend::port() const { return running_->port; }
std::string TestBackend::base_url() const { return running_->backend.base_url(); }
std::string TestBackend::api_base_url() const { return running_->backend.api_base_url(); }
std::string TestBackend::supabase_url() const { return running_->backend.base_url(); }
const std::string& TestBackend::client_key() const { return running_->backend.options().client_key; }

Result<std::string> TestBackend::create_user(std::string_view email, std::string_view password, bool confirmed) {
    return running_->backend.create_user(email, password, confirmed);
}
Result<void> TestBackend::confirm_user(std::string_view email) { return running_->backend.confirm_user(email); }
std::optional<std::string> TestBackend::user_id_of(std::string_view email) const {
    return running_->backend.user_id_of(email);
}
Result<UserTokens> TestBackend::sign_in(std::string_view email, std::string_view password) {
    return running_->backend.sign_in(email, password);
}
void TestBackend::revoke_access_tokens(std::string_view user_id) { running_->backend.revoke_access_tokens(user_id); }
void TestBackend::expire_access_tokens(std::string_view user_id) { running_->backend.expire_access_tokens(user_id); }
void TestBackend::revoke_refresh_tokens(std::string_view user_id) { running_->backend.revoke_refresh_tokens(user_id); }
Result<std::string> TestBackend::authorize(std::string_view user_id, std::string_view code_challenge) {
    return running_->backend.authorize(user_id, code_challenge);
}

Result<void> TestBackend::add_fault(Fault fault) { return running_->backend.add_fault(std::move(fault)); }
void TestBackend::clear_faults() { running_->backend.clear_faults(); }
Result<void> TestBackend::set_page_size(std::size_t page_size) { return running_->backend.set_page_size(page_size); }

std::vector<RequestRecord> TestBackend::requests() const { return running_->backend.requests(); }
void TestBackend::clear_requests() { running_->backend.clear_requests(); }
Result<VaultView> TestBackend::vault(std::string_view user_id) const { return running_->backend.vault(user_id); }

}  // namespace marlinde::sync_backend
