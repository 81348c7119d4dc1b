#pragma once
// The one HTTP client layer: a request goes out through an HttpTransport and
// comes back as an HttpResponse, or as an Error when no response head arrived.
//
//   auto transport = TRY(make_curl_http_transport());          // curl_http_transport.hpp
//   HttpRequest request{.method = HttpMethod::Post, .url = url,
//                       .headers = {{"Content-Type", "application/json"}},
//                       .body = json, .limits = {.max_body_bytes = max_sync_reply_bytes}};
//   auto reply = transport->send(request);
//   if (!reply) ...            // nothing answered: network failures carry ErrorKind::Offline
//   reply->status              // any status; nothing is treated as a failure here
//   reply->body                // Result<std::string>: the body, or why it broke off after the head
//
// Redirects are never followed and header values (tokens) are never logged.
// Tests use testing/fake_http_transport.hpp.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace marlinde::net {

enum class HttpMethod : std::uint8_t { Get, Post };

struct HttpHeader {
    std::string name{};
    std::string value{};  // may be a secret (Authorization, apikey)
    bool operator==(const HttpHeader&) const = default;
};

// The first header of that name (ASCII letter case ignored).
std::optional<std::string_view> find_header(const std::vector<HttpHeader>& headers, std::string_view name);

inline constexpr std::uint64_t mebibyte = 1024 * 1024;
// The reply caps of the callers, kept together so they are set in one place.
inline constexpr std::uint64_t max_sync_reply_bytes = 512 * mebibyte;
inline constexpr std::uint64_t max_auth_reply_bytes = 1 * mebibyte;
inline constexpr std::uint64_t max_feedback_reply_bytes = 4 * mebibyte;
inline constexpr std::uint64_t max_update_feed_bytes = 1 * mebibyte;
inline constexpr std::uint64_t max_update_download_bytes = 512 * mebibyte;
// An error reply's body only ever goes into a message: its first 64 KiB are
// kept and the rest is not read.
inline constexpr std::uint64_t max_error_reply_bytes = 64 * 1024;

// Time limits and the body cap of one request. Limits are inclusive: a body of
// exactly `max_body_bytes` is accepted.
struct HttpLimits {
    std::chrono::milliseconds connect{8'000};  // name lookup, TCP and TLS set-up
    std::chrono::milliseconds head{45'000};    // request sent → response head received
    std::chrono::milliseconds body{45'000};    // response head → last byte of the body
    std::uint64_t max_body_bytes = 1 * mebibyte;
};

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url{};  // absolute http:// or https:// URL
    // Sent as given; the transport adds only Host, Content-Length and, unless
    // given, "Accept: */*" (a POST without a Content-Type goes without one).
    std::vector<HttpHeader> headers{};
    std::string body{};  // the POST body; ignored for GET
    HttpLimits limits{};
};

struct HttpResponse {
    int status = 0;
    std::vector<HttpHeader> headers{};  // as received, in order
    // The whole body (of an error reply, its first max_error_reply_bytes), or
    // why it could not be read after the head arrived (time limit, cap, broken
    // connection, a failing sink). Empty when it went to a sink.
    Result<std::string> body = std::string();

    std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
};

// Receives the body of a 2xx reply chunk by chunk; a failure stops the transfer.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual Result<void> write(std::string_view chunk) = 0;
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Sends one request and blocks until the reply is read or a limit is hit.
    // With a sink, the body of a 2xx reply is streamed to it under the same cap
    // and `body` stays empty. The body of any other reply is kept in `body`,
    // sink or not, cut at the smaller of the cap and max_error_reply_bytes.
    virtual Result<HttpResponse> send(const HttpRequest& request, BodySink* sink = nullptr) = 0;
};

// Makes a transport for one exchange or one pass, so that callers on
// different threads never wait for each other's transfers. The programs build
// one at start-up (make_curl_http_transport in curl_http_transport.hpp) and
// hand it down; tests hand down fakes.
using HttpTransportFactory = std::function<Result<std::unique_ptr<HttpTransport>>()>;

// The checks every transport applies before anything is sent: an absolute
// http(s) URL, header names that are tokens, header values without control
// characters other than tab. The messages never quote a header value.
Result<void> check_http_request(const HttpRequest& request);

}  // namespace marlinde::net
