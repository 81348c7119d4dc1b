#pragma once
// The frame of every sync endpoint call: one POST with a JSON body to
// "{api base}/{endpoint}", authorised with the bearer token, answered with a
// JSON body. Statuses outside 200-299 fail with the status text and the body;
// a 401 carries ErrorKind::Unauthorized and the "sync_unauthorized: " prefix.
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "net/http_transport.hpp"

namespace marlinde::sync {

// The bounded client: connect 8 s, 45 s to the response head, 45 s more for
// the body, replies capped at 512 MiB (an error reply's body read to its
// first 64 KiB).
struct SyncHttpClient {
    std::unique_ptr<net::HttpTransport> transport;
    net::HttpLimits limits;
};

// A transport of `http` with the sync limits; "build bounded sync HTTP
// client" with the client library's error as cause.
Result<SyncHttpClient> build_sync_http_client(const net::HttpTransportFactory& http);
// The sync limits over another transport (tests, a shared transport).
SyncHttpClient sync_http_client_over(std::unique_ptr<net::HttpTransport> transport);

// `base` without its trailing "/"s, then "/" and `path`.
std::string join_url(std::string_view base, std::string_view path);

// Sends `body` (compact JSON text) and returns the 2xx reply's body text.
// "call sync endpoint {}" when nothing answered (the transport's error, with
// its kind, as cause); the status errors have no cause; "decode sync endpoint
// {}" when the 2xx body could not be read.
Result<std::string> post_sync_endpoint(SyncHttpClient& client, std::string_view api_base_url,
                                       std::string_view access_token, std::string_view endpoint, std::string body);

// True for an error that a 401 from a sync endpoint made, also when wrapped.
// Errors made by a reply of another status are never unauthorized, whatever
// their text says; the "sync_unauthorized" text test serves only errors that
// carry no kind at all.
bool is_sync_unauthorized_error(const Error& error);

}  // namespace marlinde::sync
