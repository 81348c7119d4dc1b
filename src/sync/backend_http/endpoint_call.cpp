/*
 * Sends one authorised JSON POST per call and turns the reply into either the body text or an
 * Error with a kind. A client comes first, built from a factory or over a given transport, and
 * both routes set the same reply cap. Each request then takes a copy of the client's limits. The
 * kind chosen from a failing status is what the unauthorized check reads later, before it looks at
 * any text.
 */
#include "sync/backend_http/endpoint_call.hpp"

#include <fmt/format.h>

#include "net/http_status.hpp"

namespace marlinde::sync {
namespace {

ErrorKind status_kind(int status) {
    // Asked only for statuses that already failed the success check, so whatever is neither 401
    // nor 5xx ends as Refused: 503 gives ServerFailure, 404 gives Refused.
    if (status == 401) return ErrorKind::Unauthorized;
    if (status >= 500 && status <= 599) return ErrorKind::ServerFailure;
    return ErrorKind::Refused;
}

}  // namespace

Result<SyncHttpClient> build_sync_http_client(const net::HttpTransportFactory& http) {
    auto transport = TRY(context(http(), "build bounded sync HTTP client"));
    return sync_http_client_over(std::move(transport));
}

SyncHttpClient sync_http_client_over(std::unique_ptr<net::HttpTransport> transport) {
    SyncHttpClient client{std::move(transport), {}};
    // Only the body cap is set here; the other limits keep the defaults of HttpLimits.
    client.limits.max_body_bytes = net::max_sync_reply_bytes;
    return client;
}

std::string join_url(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string url(base);
    url += '/';
    url += path;
    return url;
}

Result<std::string> post_sync_endpoint(SyncHttpClient& client, std::string_view api_base_url,
                                       std::string_view access_token, std::string_view endpoint, std::string body) {
    net::HttpRequest request;
    request.method = net::HttpMethod::Post;
    request.url = join_url(api_base_url, endpoint);
    request.headers = {{"Authorization", "Bearer " + std::string(access_token)}, {"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.limits = client.limits;
    auto response = client.transport->send(request);
    if (!response) return Error(fmt::format("call sync endpoint {}", endpoint), std::move(response).error());
    if (!net::is_success_status(response->status)) {
        // A body that could not be read becomes empty text, so the status is still reported.
        std::string text = response->body ? std::move(*response->body) : std::string();
        std::string message =
            fmt::format("sync endpoint {} returned {}: {}", endpoint, net::http_status_text(response->status), text);
        if (response->status == 401) message = "sync_unauthorized: " + message;
        return Error(std::move(message), status_kind(response->status));
    }
    if (!response->body)
        return Error(fmt::format("decode sync endpoint {}", endpoint), std::move(response->body).error());
    return std::move(*response->body);
}

bool is_sync_unauthorized_error(const Error& error) {
    if (error.is(ErrorKind::Unauthorized)) return true;
    // This must come before the text search: a 503 reply's body is part of its message and may
    // itself contain the marker.
    if (error.kind() != ErrorKind::Unspecified) return false;
    for (const std::string& message : error.chain())
        if (message.find("sync_unauthorized") != std::string::npos) return true;
    return false;
}

}  // namespace marlinde::sync
