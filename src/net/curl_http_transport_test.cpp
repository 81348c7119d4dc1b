/*
 * Checks the libcurl transport against real peers on the loopback interface: a cpp-httplib server
 * for well-formed replies, and raw sockets where the exact bytes, a reset or an early close
 * matter. The fixture gives each test its own server and transport; a test registers handlers,
 * sends requests and looks at the result on two levels. The outer result fails when no complete
 * head arrived or the request was refused, while reply->body fails when the head arrived but the
 * body did not. Handlers run on the server's threads, so those that wait do it in stall(), which
 * the server's destructor releases.
 */
#include "net/curl_http_transport.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/testing/log_capture.hpp"
#include "core/testing/temp_dir.hpp"
#include "net/testing/loopback_sockets.hpp"

namespace marlinde::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A cpp-httplib server on 127.0.0.1 and a free port, stopped at the end of the test.
class LoopbackServer {
public:
    LoopbackServer() {
        // Without it a kept connection waits for delayed ACKs between the head and the body.
        server_.set_tcp_nodelay(true);
        // Binding on the calling thread makes the port known, and lets a failure throw, before the
        // thread exists. A throw after the thread had started would destroy a joinable std::thread
        // and end the process.
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("bind failed");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() does nothing until the server runs, so a quick test could leave it accepting forever.
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    // The order matters: a handler waiting in stall() keeps a worker of the server busy, and the
    // join would wait for that worker until the stall's limit ran out. Releasing first lets the
    // server wind down at once.
    ~LoopbackServer() {
        release();
        server_.stop();
        thread_.join();
    }
    // Gives tests the server itself to register handlers on. It is already listening by then, so a
    // handler has to be in place before the first request that needs it.
    httplib::Server* operator->() { return &server_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

    // Waits up to `limit`, or until the test ends.
    void stall(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and a release that came before the wait:
        // released_ is never set back, so a stall that begins after release() returns at once.
        released_cv_.wait_for(lock, limit, [&] { return released_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        released_cv_.notify_all();
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
};

class CurlHttpTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use transport_
        // without checking it for null.
        auto made = make_curl_http_transport();
        ASSERT_TRUE(made) << made.error().joined();
        transport_ = std::move(*made);
    }
    void TearDown() override { transport_.reset(); }  // closes kept connections before the server stops

    // Leaves headers, body and limits at their defaults; a test that needs others changes the
    // returned request before sending it.
    HttpRequest get(const std::string& path) { return {.method = HttpMethod::Get, .url = server_.url(path)}; }

    LoopbackServer server_;
    std::unique_ptr<HttpTransport> transport_;
};

TEST_F(CurlHttpTransportTest, AnswersStatusHeadersAndBody) {
    server_->Get("/item", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Marker", "seven");
        res.set_content("{\"ok\":true}", "application/json");
    });
    auto reply = transport_->send(get("/item"));
    ASSERT_TRUE(reply) << reply.error().joined();
    EXPECT_EQ(reply->status, 200);
    ASSERT_TRUE(reply->body) << reply->body.error().joined();
    EXPECT_EQ(*reply->body, "{\"ok\":true}");
    // The server sent X-Marker, so this also checks that header names are found whatever their
    // case.
    EXPECT_EQ(reply->header("x-marker"), "seven");
    EXPECT_EQ(reply->header("content-type"), "application/json");
}

// The request on the wire: the method, HTTP/1.1, the caller's headers and body,
// and of curl's own headers only Host, Accept and Content-Length.
TEST_F(CurlHttpTransportTest, SendsThePostAsGivenAndOnlyThat) {
    std::string received;
    testing::RawServer server([&](int fd, const std::string& head) {
        // The head may come with the first bytes of the body behind it, so both stay in one string
        // and the loop below reads only what is still lacking.
        received = head;
        auto length_at = received.find("Content-Length: ");
        auto body_at = received.find("\r\n\r\n") + 4;
        // The 16 skips "Content-Length: ", and stoul stops at the CR after the digits. Without the
        // header the length is 0 and the loop does not run.
        auto length = length_at == std::string::npos ? 0 : std::stoul(received.substr(length_at + 16));
        char buffer[65536];
        while (received.size() < body_at + length) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<size_t>(n));
        }
        // The reply goes out only after reading has ended, so received no longer changes once
        // send() has returned on the test's thread.
        testing::RawServer::send_all(fd, "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}");
        ::close(fd);
    });
    // X-Empty is the awkward one: libcurl takes a header line with nothing after the colon as an
    // order to leave that header out, so an empty value needs a form of its own to be sent.
    HttpRequest request{
        .method = HttpMethod::Post,
        .url = server.url("/functions/v1/sync-push"),
        .headers = {{"Authorization", "Bearer token-1"}, {"Content-Type", "application/json"}, {"X-Empty", ""}},
        .body = std::string(300'000, 'x')};
    auto reply = transport_->send(request);
    ASSERT_TRUE(reply) << reply.error().joined();
    EXPECT_EQ(reply->status, 201);

    auto head_end = received.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    EXPECT_EQ(received.substr(head_end + 4), request.body);
    std::vector<std::string> lines;
    // Splits the head into lines without their CRLF. The last header ends exactly at head_end, so
    // the step past it puts at on head_end + 2 and the loop stops before the blank line.
    for (size_t at = 0; at < head_end;) {
        auto next = received.find("\r\n", at);
        lines.push_back(received.substr(at, next - at));
        at = next + 2;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "POST /functions/v1/sync-push HTTP/1.1");
    // The request line has to come first and is checked by itself; the headers may come in any
    // order, hence the sort.
    lines.erase(lines.begin());
    std::sort(lines.begin(), lines.end());
    // Comparing the whole list makes an unexpected header, such as a User-Agent or an Expect from
    // curl, fail the test as surely as a lacking one.
    EXPECT_EQ(lines, (std::vector<std::string>{"Accept: */*", "Authorization: Bearer token-1", "Content-Length: 300000",
                                               "Content-Type: application/json",
                                               "Host: 127.0.0.1:" + std::to_string(server.port()), "X-Empty:"}));
}

// Left to itself libcurl labels POST data as application/x-www-form-urlencoded, which would
// misdescribe a body whose type the caller did not give.
TEST_F(CurlHttpTransportTest, APostWithoutContentTypeIsNotLabelledAsAForm) {
    // Starts as true, so the test fails if the handler never runs.
    bool has_content_type = true;
    server_->Post("/feedback", [&](const httplib::Request& req, httplib::Response& res) {
        has_content_type = req.has_header("Content-Type");
        res.set_content("ok", "text/plain");
    });
    auto reply = transport_->send({.method = HttpMethod::Post, .url = server_.url("/feedback"), .body = "a=b"});
    ASSERT_TRUE(reply) << reply.error().joined();
    EXPECT_FALSE(has_content_type);
}

TEST_F(CurlHttpTransportTest, ErrorStatusesAreRepliesWithTheirBodies) {
    server_->Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        // A 204 reply has no body by the HTTP standard, so for it the test expects a body that is
        // present but empty, not an error.
        if (res.status != 204) res.set_content("body of " + std::string(req.matches[1]), "text/plain");
    });
    // Takes in a redirect without a Location and the unregistered code 599: a status is handed on
    // as a number and does not turn the reply into a failure.
    for (int status : {204, 302, 400, 401, 404, 429, 500, 503, 599}) {
        SCOPED_TRACE(status);
        auto reply = transport_->send(get("/status/" + std::to_string(status)));
        ASSERT_TRUE(reply) << reply.error().joined();
        EXPECT_EQ(reply->status, status);
        ASSERT_TRUE(reply->body) << reply->body.error().joined();
        EXPECT_EQ(*reply->body, status == 204 ? "" : "body of " + std::to_string(status));
    }
}

TEST_F(CurlHttpTransportTest, NoRedirectIsFollowed) {
    // A second server on another port, so that following the redirect would carry the
    // Authorization header to a different origin and be counted there.
    LoopbackServer elsewhere;
    int requests_elsewhere = 0;
    elsewhere->Get("/stolen", [&](const httplib::Request&, httplib::Response& res) {
        ++requests_elsewhere;
        res.set_content("followed", "text/plain");
    });
    server_->Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
        // The target goes to the caller as the Location header, which is checked below along with
        // the status.
        res.set_redirect(elsewhere.url("/stolen"), 307);
    });
    auto reply = transport_->send({.url = server_.url("/moved"), .headers = {{"Authorization", "Bearer secret"}}});
    ASSERT_TRUE(reply) << reply.error().joined();
    EXPECT_EQ(reply->status, 307);
    EXPECT_EQ(reply->header("Location"), elsewhere.url("/stolen"));
    EXPECT_EQ(requests_elsewhere, 0);
}

// Bodies up to the cap arrive whole; one byte more fails the body (the head and
// its status still arrive), whether the size is announced or not.
TEST_F(CurlHttpTransportTest, CapsTheReplyBody) {
    constexpr std::uint64_t cap = 64 * 1024;
    server_->Get("/blob/(\\d+)/(\\w+)", [](const httplib::Request& req, httplib::Response& res) {
        const std::size_t size = std::stoul(req.matches[1]);
        if (req.matches[2] == "length") return res.set_content(std::string(size, 'b'), "application/octet-stream");
        res.set_chunked_content_provider("application/octet-stream", [size](size_t, httplib::DataSink& sink) {
            std::string part(1000, 'b');
            // The last part is cut to fit: 65536 bytes go out as 65 parts of 1000 and one of 536,
            // and 65537 bytes end with a part of 537. The byte over the cap thus comes at the very
            // end, after everything before it was acceptable.
            for (std::size_t sent = 0; sent < size; sent += part.size())
                sink.write(part.data(), std::min(part.size(), size - sent));
            sink.done();
            return true;
        });
    });
    struct Case {
        std::size_t size;
        bool chunked;
        bool fits;
    };
    // With a length the excess can be seen in the head; in a chunked reply it shows only by
    // counting the bytes as they arrive. Both ways have to give the same error.
    for (auto [size, chunked, fits] :
         {Case{cap, false, true}, Case{cap + 1, false, false}, Case{cap, true, true}, Case{cap + 1, true, false}}) {
        SCOPED_TRACE(::testing::Message() << size << (chunked ? " chunked" : " with length"));
        HttpRequest request = get("/blob/" + std::to_string(size) + (chunked ? "/chunked" : "/length"));
        request.limits.max_body_bytes = cap;
        auto reply = transport_->send(request);
        ASSERT_TRUE(reply) << reply.error().joined();
        EXPECT_EQ(reply->status, 200);
        if (fits) {
            ASSERT_TRUE(reply->body) << reply->body.error().joined();
            EXPECT_EQ(reply->body->size(), size);
        } else {
            ASSERT_FALSE(reply->body);
            EXPECT_EQ(reply->body.error().message(), "reply body is larger than 65536 bytes");
            // An oversized body is not a network failure, so it must not be classed as one.
            EXPECT_FALSE(reply->body.error().is(ErrorKind::Offline));
        }
    }
}

// Counts what reaches it; fails on request.
class CountingSink final : public BodySink {
public:
    // Keeps counts instead of the bytes, so large bodies cost the test no memory.
    Result<void> write(std::string_view chunk) override {
        received += chunk.size();
        ++writes;
        return ok();
    }
    std::uint64_t received = 0;
    // Separate from received, because a call with an empty chunk would leave that at 0; tests that
    // expect an untouched sink check this one.
    int writes = 0;
};

TEST_F(CurlHttpTransportTest, StopsReadingAtTheCap) {
    // Atomic because the server's thread adds to it while the test's thread may already be reading
    // it.
    std::atomic<std::uint64_t> offered{0};
    server_->Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            std::string part(16 * 1024, 'e');
            offered += part.size();
            // Stops once the client has gone, or after far more than the cap.
            return offered < 256 * mebibyte && sink.write(part.data(), part.size());
        });
    });
    CountingSink sink;
    HttpRequest request = get("/endless");
    request.limits.max_body_bytes = 100 * 1024;
    auto reply = transport_->send(request, &sink);
    ASSERT_TRUE(reply) << reply.error().joined();
    ASSERT_FALSE(reply->body);
    EXPECT_EQ(reply->body.error().message(), "reply body is larger than 102400 bytes");
    // The sink may have been given the part of the body that fits, but nothing past the cap.
    EXPECT_LE(sink.received, request.limits.max_body_bytes);
    // The server can run ahead of the client by whatever the socket buffers hold, so the bound is
    // far above the 100 KiB cap, yet well below the 256 MiB at which the handler gives up by
    // itself.
    EXPECT_LT(offered.load(), 64 * mebibyte) << "the transfer went on after the cap";
}

TEST_F(CurlHttpTransportTest, ASinkTakesOnlyTheBodyOfASuccess) {
    server_->Get("/package", [](const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("missing")) res.status = 404;
        res.set_content(req.has_param("missing") ? "no such package" : std::string(200'000, 'p'), "text/plain");
    });
    CountingSink sink;
    auto found = transport_->send(get("/package"), &sink);
    ASSERT_TRUE(found && found->body);
    // With a sink the bytes are not kept a second time: the body is a success holding an empty
    // string.
    EXPECT_EQ(*found->body, "");
    EXPECT_EQ(sink.received, 200'000u);

    CountingSink unused;
    // The same sink argument with a 404: the text comes back in the reply, so an error message
    // cannot end up in the caller's file.
    auto missing = transport_->send(get("/package?missing=1"), &unused);
    ASSERT_TRUE(missing && missing->body);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(*missing->body, "no such package");
    EXPECT_EQ(unused.writes, 0);
}

TEST_F(CurlHttpTransportTest, AFailingSinkEndsTheBody) {
    // Refuses the first chunk with an error that has a cause, to show that the sink's error comes
    // back with its chain.
    struct FullDisk final : BodySink {
        Result<void> write(std::string_view) override {
            return Error("write download file", Error("No space left on device"));
        }
    } sink;
    server_->Get("/package", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(10'000, 'p'), "application/octet-stream");
    });
    auto reply = transport_->send(get("/package"), &sink);
    // The head had arrived before the sink failed, so the failure belongs to the body and the
    // reply itself stands.
    ASSERT_TRUE(reply) << reply.error().joined();
    ASSERT_FALSE(reply->body);
    EXPECT_EQ(reply->body.error().joined(), "write download file: No space left on device");
}

// Returns only the time, so run has to store its own result. The steady clock ignores changes of
// the system time, and the cast rounds down: 299.9 ms counts as 299.
template <class F>
std::chrono::milliseconds timed(F&& run) {
    auto start = Clock::now();
    run();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST_F(CurlHttpTransportTest, ConnectLimit) {
    testing::UnansweredPort port;
    HttpRequest request{.url = "http://127.0.0.1:" + std::to_string(port.port()) + "/"};
    request.limits.connect = 300ms;
    // A placeholder for the lambda to overwrite; if it were left in place, the checks of kind and
    // message below would fail.
    Result<HttpResponse> reply = Error("not sent");
    auto took = timed([&] { reply = transport_->send(request); });
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().is(ErrorKind::Offline));
    EXPECT_EQ(reply.error().message(), "error trying to connect: connect timeout");
    // The 10 ms below the limit allow for rounding in the timers. The upper bound is loose so that
    // a busy machine does not fail the test.
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 30s);  // long before the system would give up
}

TEST_F(CurlHttpTransportTest, HeadLimit) {
    server_->Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        // Longer than the 30 s bound below, so a transport that waited for the answer would fail
        // the test. The wait ends early when the server is torn down.
        server_.stall(60s);
        res.set_content("late", "text/plain");
    });
    HttpRequest request = get("/slow");
    request.limits.head = 300ms;
    Result<HttpResponse> reply = Error("not sent");
    auto took = timed([&] { reply = transport_->send(request); });
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().is(ErrorKind::Offline));
    EXPECT_EQ(reply.error().message(), "operation timed out: no response head within 300 ms");
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 30s);  // long before the answer
}

TEST_F(CurlHttpTransportTest, BodyLimit) {
    server_->Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            // The first chunk puts the head and part of the body on the wire, so the transfer is
            // past the head limit and only the body limit can end it.
            sink.write("first", 5);
            server_.stall(60s);
            return false;
        });
    });
    HttpRequest request = get("/trickle");
    request.limits.body = 300ms;
    Result<HttpResponse> reply = Error("not sent");
    auto took = timed([&] { reply = transport_->send(request); });
    // Unlike a head that comes too late, a late body leaves the outer result good, and the status
    // can still be read.
    ASSERT_TRUE(reply) << reply.error().joined();
    EXPECT_EQ(reply->status, 200);
    ASSERT_FALSE(reply->body);
    EXPECT_TRUE(reply->body.error().is(ErrorKind::Offline));
    EXPECT_EQ(reply->body.error().message(), "operation timed out: reply body not complete within 300 ms");
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 30s);  // long before the answer
}

// The head and the body each get their own limit: a reply whose two halves
// each stay inside theirs succeeds although the whole takes longer than either.
// Each half is seconds inside its limit, so that a loaded machine's delays fit.
TEST_F(CurlHttpTransportTest, HeadAndBodyLimitsAreSeparate) {
    server_->Get("/halves", [&](const httplib::Request&, httplib::Response& res) {
        server_.stall(3s);
        res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
            // httplib calls the provider again until it is done, with the bytes written so far as
            // the offset. The first call gets 0 and writes 5 + 7 bytes; the second gets 12 and
            // ends the body.
            if (offset > 0) {
                sink.done();
                return true;
            }
            sink.write("first", 5);
            server_.stall(3s);
            sink.write(" second", 7);
            return true;
        });
    });
    HttpRequest request = get("/halves");
    // Each half takes about 3 s and has 2 s to spare, while both together take about 6 s. A single
    // 5 s limit over the whole transfer would fail here.
    request.limits.head = 5s;
    request.limits.body = 5s;
    auto reply = transport_->send(request);
    ASSERT_TRUE(reply) << reply.error().joined();
    ASSERT_TRUE(reply->body) << reply->body.error().joined();
    EXPECT_EQ(*reply->body, "first second");
}

TEST_F(CurlHttpTransportTest, RefusedConnectionIsOffline) {
    auto reply = transport_->send({.url = "http://127.0.0.1:" + std::to_string(testing::refused_port()) + "/x"});
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().is(ErrorKind::Offline));
    // The message is the transport's own fixed wording, and curl's text, which names the port,
    // stays beneath it as the cause.
    EXPECT_EQ(reply.error().message(), "error trying to connect: connection refused");
    ASSERT_TRUE(reply.error().has_cause());
    EXPECT_TRUE(reply.error().chain().back().starts_with("Failed to connect to 127.0.0.1 port "))
        << "curl's own text is the innermost cause: " << reply.error().joined();
}

TEST_F(CurlHttpTransportTest, ResetConnectionIsOffline) {
    testing::RawServer reset_before_reply([](int fd, const std::string&) { testing::RawServer::reset(fd); });
    auto before = transport_->send({.url = reset_before_reply.url()});
    ASSERT_FALSE(before);
    EXPECT_TRUE(before.error().is(ErrorKind::Offline)) << before.error().joined();
    EXPECT_EQ(before.error().message(), "connection reset");

    testing::RawServer reset_in_body([](int fd, const std::string&) {
        testing::RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
        // A reset can discard data that the receiver has not read yet. The pause lets the head and
        // "part" reach the client first; without it this could turn into the case above, with no
        // reply at all.
        std::this_thread::sleep_for(50ms);
        testing::RawServer::reset(fd);
    });
    auto during = transport_->send({.url = reset_in_body.url()});
    ASSERT_TRUE(during) << during.error().joined();
    EXPECT_EQ(during->status, 200);
    ASSERT_FALSE(during->body);
    EXPECT_TRUE(during->body.error().is(ErrorKind::Offline)) << during->body.error().joined();
    EXPECT_EQ(during->body.error().message(), "connection reset");
}

// A connection that the server closes before its reply is complete is a
// network failure like a reset, with the phrase the offline classification
// looks for: no reply at all, a head cut off, a body shorter than it said.
TEST_F(CurlHttpTransportTest, RepliesCutShortAreOffline) {
    struct Case {
        const char* label;
        std::string sent;  // before the server closes the connection
        bool head_arrives;
        std::string message;
    };
    // The first two never reach the blank line that ends a head. The last two have a whole head
    // but only 4 bytes of body, where the length promises 100 and the chunk size, hexadecimal 10,
    // promises 16.
    const Case cases[] = {
        {"no reply", "", false, "connection reset: server closed the connection without a reply"},
        {"head cut off", "HTTP/1.1 200 OK\r\nContent-Ty", false,
         "connection reset: server closed the connection without a reply"},
        {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", true,
         "connection reset: reply body ended early"},
        {"chunked body cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\npart", true,
         "connection reset: reply body ended early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::RawServer server([&](int fd, const std::string&) {
            testing::RawServer::send_all(fd, c.sent);
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
        });
        auto reply = transport_->send({.url = server.url()});
        // Points into reply at whichever level holds the error, so the message and kind are
        // checked once for both; reply lives until the end of the iteration.
        const Error* error = nullptr;
        if (c.head_arrives) {
            ASSERT_TRUE(reply) << reply.error().joined();
            EXPECT_EQ(reply->status, 200);
            ASSERT_FALSE(reply->body);
            error = &reply->body.error();
        } else {
            ASSERT_FALSE(reply);
            error = &reply.error();
        }
        EXPECT_EQ(error->message(), c.message) << error->joined();
        EXPECT_TRUE(error->is(ErrorKind::Offline));
    }
}

// An error reply's body only ever goes into a message: its first 64 KiB are
// kept whatever its length and whether a sink waits, and the rest is not read.
TEST_F(CurlHttpTransportTest, AnErrorReplyKeepsOnlyItsFirstBytes) {
    std::atomic<std::uint64_t> offered{0};
    server_->Get("/refused/(\\w+)", [&](const httplib::Request& req, httplib::Response& res) {
        res.status = 403;
        if (req.matches[1] == "length") return res.set_content(std::string(5 * mebibyte, 'r'), "text/plain");
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            std::string part(16 * 1024, 'r');
            // Counts over both chunked runs, with and without a sink; the replies with a length do
            // not add to it.
            offered += part.size();
            // Stops once the client has gone, or after far more than it keeps.
            return offered < 256 * mebibyte && sink.write(part.data(), part.size());
        });
    });
    for (std::string form : {"length", "chunked"})
        for (bool streamed : {false, true}) {
            SCOPED_TRACE(form + (streamed ? " with a sink" : ""));
            CountingSink sink;
            HttpRequest request = get("/refused/" + form);
            request.limits.max_body_bytes = max_sync_reply_bytes;
            auto reply = transport_->send(request, streamed ? &sink : nullptr);
            ASSERT_TRUE(reply) << reply.error().joined();
            EXPECT_EQ(reply->status, 403);
            // Cutting an error reply short is not a failure: the body is a success that holds the
            // kept bytes, unlike a success reply over its cap.
            ASSERT_TRUE(reply->body) << reply->body.error().joined();
            EXPECT_EQ(*reply->body, std::string(max_error_reply_bytes, 'r'));
            EXPECT_EQ(sink.writes, 0);
        }
    EXPECT_LT(offered.load(), 64 * mebibyte) << "the transfer went on after the kept bytes";
}

TEST_F(CurlHttpTransportTest, RefusesMalformedRequestsBeforeSending) {
    int requests = 0;
    // The pattern matches whatever path is asked for, so a GET that slips through is counted even
    // if its URL was mangled on the way.
    server_->Get(".*", [&](const httplib::Request&, httplib::Response&) { ++requests; });
    struct Case {
        HttpRequest request;
        std::string message;
    };
    const std::string secret = "Bearer s3cret";
    // The URLs lack a scheme, have the wrong one, lack a host or hold a space; the last passes the
    // first check and gets the shorter message. Among the headers, a CR LF would begin a header of
    // its own, and a control character or a bad name is refused as well.
    std::vector<Case> cases = {
        {{.url = "/feedback-submit"}, "invalid URL: not an absolute http or https URL"},
        {{.url = "127.0.0.1:" + std::to_string(server_.port()) + "/"},
         "invalid URL: not an absolute http or https URL"},
        {{.url = "ftp://127.0.0.1/file"}, "invalid URL: not an absolute http or https URL"},
        {{.url = "http://"}, "invalid URL: not an absolute http or https URL"},
        {{.url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/a b"}, "invalid URL"},
        {{.url = server_.url("/"), .headers = {{"Authorization", secret + "\r\nX-Injected: 1"}}},
         "invalid value for HTTP header Authorization"},
        {{.url = server_.url("/"), .headers = {{"apikey", secret + "\x01"}}}, "invalid value for HTTP header apikey"},
        {{.url = server_.url("/"), .headers = {{"Bad Name", "v"}}}, "invalid HTTP header name"},
        {{.url = server_.url("/"), .headers = {{"", "v"}}}, "invalid HTTP header name"},
    };
    for (const auto& [request, message] : cases) {
        SCOPED_TRACE(request.url);
        auto reply = transport_->send(request);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().message(), message);
        EXPECT_FALSE(reply.error().is(ErrorKind::Offline));
        // A refused header value may be a credential, so the error names the header but must not
        // quote its value.
        EXPECT_EQ(reply.error().joined().find("s3cret"), std::string::npos);
    }
    // Checked before the request with the tab, which does reach the handler and raises the count.
    EXPECT_EQ(requests, 0);
    // A tab is a valid character of a header value.
    auto tabbed = transport_->send({.url = server_.url("/"), .headers = {{"X-Tab", "a\tb"}}});
    EXPECT_TRUE(tabbed) << tabbed.error().joined();
}

// A certificate for 127.0.0.1 that no CA signed.
struct SelfSignedCertificate {
    // The signature covers the fields and the extension, so signing has to come last; a change
    // after it would make the certificate invalid.
    SelfSignedCertificate() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        // Versions are stored one lower than they are called: 2 means X.509 v3, the version that
        // allows extensions.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from a minute ago for an hour, so the dates give no reason to refuse it.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // The issuer is the subject itself, which makes the certificate self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        // Names the address as an IP entry, which is what a client compares when the URL holds an
        // address. The host name then fits, and the lacking trust is what remains to be refused.
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(cert, san, -1);
        // X509_add_ext stores a copy, so the extension made here still has to be freed.
        X509_EXTENSION_free(san);
        X509_sign(cert, key, EVP_sha256());
    }
    ~SelfSignedCertificate() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

// Verification is always on: a server whose certificate the system does not
// trust is never talked to, and TLS failures count as offline.
TEST_F(CurlHttpTransportTest, TlsFailuresAreOffline) {
    // Declared before the server, so that it is destroyed after it.
    SelfSignedCertificate certificate;
    httplib::SSLServer tls(certificate.cert, certificate.key);
    ASSERT_TRUE(tls.is_valid());
    int handled = 0;
    tls.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        ++handled;
        res.set_content("hello", "text/plain");
    });
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { tls.listen_after_bind(); });
    while (!tls.is_running()) std::this_thread::sleep_for(1ms);

    auto untrusted = transport_->send(
        {.url = "https://127.0.0.1:" + std::to_string(port) + "/", .headers = {{"Authorization", "Bearer secret"}}});
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().is(ErrorKind::Offline));
    EXPECT_EQ(untrusted.error().message(), "error trying to connect: TLS certificate not trusted");
    // The handshake failed before any request was written, so the Authorization header never left
    // the client.
    EXPECT_EQ(handled, 0);
    tls.stop();
    serving.join();

    // The fixture's plain HTTP server gets a TLS greeting it cannot understand, so this handshake
    // breaks down before a certificate is even seen.
    server_->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
    auto not_tls = transport_->send({.url = "https://127.0.0.1:" + std::to_string(server_.port()) + "/"});
    ASSERT_FALSE(not_tls);
    EXPECT_TRUE(not_tls.error().is(ErrorKind::Offline));
    EXPECT_EQ(not_tls.error().message(), "error trying to connect: TLS handshake failed");
}

// Redirects standard error to a file while in scope.
class StderrCapture {
public:
    explicit StderrCapture(const std::filesystem::path& path) : path_(path) {
        // Text still buffered belongs to the old target, so it is flushed before the descriptor
        // changes. Working on descriptor 2 also catches what libraries write, such as curl's
        // verbose output.
        std::fflush(stderr);
        saved_ = ::dup(2);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    std::string finish() {
        // Restoring first flushes what is still buffered into the file; reading before that could
        // miss the last lines.
        restore();
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    void restore() {
        // A saved_ of -1 marks the work as done, so the destructor does nothing after finish().
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::filesystem::path path_;
    int saved_ = -1;
};

TEST_F(CurlHttpTransportTest, TheAuthorizationHeaderReachesNoLogAndNoError) {
    const std::string secret = "tok-4f9c2e-never-shown";
    server_->Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "text/plain"); });
    server_->Get("/denied", [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
    server_->Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        server_.stall(60s);
        res.status = 200;
    });
    // Declared before err, so the directory outlives the capture that writes into it.
    marlinde::testing::TempDir dir;
    marlinde::testing::LogCapture log;
    StderrCapture err(dir / "stderr");
    std::vector<std::string> errors;
    // The first two URLs give full replies, though one is a 401; the third runs into the head
    // limit of 200 ms and the last is refused. That makes the two errors expected below.
    for (const std::string& url : {server_.url("/ok"), server_.url("/denied"), server_.url("/slow"),
                                   "http://127.0.0.1:" + std::to_string(testing::refused_port()) + "/"}) {
        HttpRequest request{.url = url, .headers = {{"Authorization", "Bearer " + secret}, {"apikey", secret}}};
        request.limits.head = 200ms;
        auto reply = transport_->send(request);
        if (!reply)
            errors.push_back(reply.error().joined());
        else if (!reply->body)
            errors.push_back(reply->body.error().joined());
    }
    const std::string written = err.finish();
    EXPECT_EQ(errors.size(), 2u);
    for (const auto& text : errors) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_EQ(written.find(secret), std::string::npos) << written;
    // The bare header name is looked for too, since a dump of the request would show it even with
    // the value masked.
    EXPECT_EQ(written.find("Authorization"), std::string::npos) << written;
    for (const auto& record : log.records())
        EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
}

// One transport serves callers on several threads one request at a time, and
// transports made on several threads at once share curl's one global set-up.
TEST_F(CurlHttpTransportTest, ServesSeveralThreads) {
    server_->Get("/echo/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.matches[1], "text/plain");
    });
    std::atomic<int> wrong{0};
    // Runs on several threads, so failures are added to an atomic counter and checked after the
    // join.
    auto run = [&](HttpTransport& transport, int base) {
        for (int i = 0; i < 20; ++i) {
            auto id = std::to_string(base + i);
            auto reply = transport.send(get("/echo/" + id));
            // The ids do not overlap: thread 3 asks for 300 to 319 and thread 4 for 400 to 419. A
            // reply handed to the wrong caller therefore shows as a wrong body.
            if (!reply || !reply->body || *reply->body != id) ++wrong;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { run(*transport_, t * 100); });
    // These four make their transports at the same moment, which puts the one-time set-up of curl
    // under contention.
    for (int t = 4; t < 8; ++t)
        threads.emplace_back([&, t] {
            auto own = make_curl_http_transport();
            if (!own) return void(++wrong);
            run(**own, t * 100);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace marlinde::net
