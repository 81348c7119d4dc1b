#pragma once
// Test support: an HttpTransport without sockets. It records every request and
// answers with scripted outcomes in order; bodies pass through the same cap and
// sink rules as the real transport.
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "net/http_transport.hpp"
#include "net/reply_body.hpp"

namespace marlinde::net::testing {

class FakeHttpTransport : public HttpTransport {
public:
    // An error like the real transport's when the server cannot be reached.
    static Error offline_error() {
        return Error("error trying to connect: connection refused",
                     Error("Failed to connect to example.invalid port 443: Connection refused", ErrorKind::Offline));
    }

    // A reply with this status, body and headers.
    void reply(int status, std::string body = {}, std::vector<HttpHeader> headers = {}) {
        push(Reply{status, std::move(body), std::move(headers)});
    }
    // No response head: send fails with `error`.
    void fail(Error error = offline_error()) { push(std::move(error)); }
    // The head arrives with `status`, then the body breaks off with `error`.
    void fail_body(int status, Error error) { push(BrokenBody{status, std::move(error)}); }

    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return script_.size();
    }

    Result<HttpResponse> send(const HttpRequest& request, BodySink* sink = nullptr) override {
        TRY(check_http_request(request));
        Outcome outcome;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (script_.empty()) return Error("fake HTTP transport has no reply left for " + request.url);
            outcome = std::move(script_.front());
            script_.pop_front();
        }
        if (auto* error = std::get_if<Error>(&outcome)) return std::move(*error);
        if (auto* broken = std::get_if<BrokenBody>(&outcome))
            return HttpResponse{.status = broken->status, .headers = {}, .body = std::move(broken->error)};
        auto& reply = std::get<Reply>(outcome);
        HttpResponse response{.status = reply.status, .headers = std::move(reply.headers)};
        auto body = ReplyBody::for_status(reply.status, request.limits, sink);
        if (auto taken = body.expect(reply.body.size()); !taken)
            response.body = std::move(taken).error();
        else if (auto appended = body.append(reply.body); !appended)
            response.body = std::move(appended).error();
        else
            response.body = body.take();
        return response;
    }

private:
    struct Reply {
        int status;
        std::string body;
        std::vector<HttpHeader> headers;
    };
    struct BrokenBody {
        int status;
        Error error;
    };
    using Outcome = std::variant<Reply, Error, BrokenBody>;

    void push(Outcome outcome) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(outcome));
    }

    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::deque<Outcome> script_;
};

}  // namespace marlinde::net::testing
