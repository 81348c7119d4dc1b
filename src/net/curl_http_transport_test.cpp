#include "net/curl_http_transport.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/testing/loopback_sockets.hpp"

namespace marlinde::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A cpp-httplib server on 127.0.0.1 and a free port, stopped at the end of the test.
class LoopbackServer {
public:
    LoopbackServer() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("bind failed");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LoopbackServer() {
        release();
        server_.stop();
        thread_.join();
    }
    httplib::Server* operator->() { return &server_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

    // Waits up to `limit`, or until the test ends.
    void stall(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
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
        auto made = make_curl_http_transport();
        ASSERT_TRUE(made) << made.error().joined();
        transport_ = std::move(*made);
    }
    void TearDown() override { transport_.reset(); }  // closes kept connections before the server stops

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
    EXPECT_EQ(reply->header("x-marker"), "seven");
    EXPECT_EQ(reply->header("content-type"), "application/json");
}

}  // namespace
}  // namespace marlinde::net
