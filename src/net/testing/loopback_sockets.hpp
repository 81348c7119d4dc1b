#pragma once
// Test support: loopback endpoints that misbehave below HTTP, for the failures
// an HTTP server library cannot stage (a connect that never completes, a reset).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace marlinde::net::testing {

namespace detail {
inline int loopback_listener(int backlog, int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("loopback listener failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Starts a non-blocking connect; true when it completed within `wait_ms`.
inline bool connects_within(int client, int port, int wait_ms) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    pollfd waiting{client, POLLOUT, 0};
    return ::poll(&waiting, 1, wait_ms) == 1;
}
}  // namespace detail

// A port that takes no new connection: its listener never accepts and its
// queue is full, so the kernel drops every further SYN and a connect hangs
// until the client's connect limit.
class UnansweredPort {
public:
    UnansweredPort() {
        listener_ = detail::loopback_listener(0, port_);
        for (int attempt = 0; attempt < 16; ++attempt) {
            int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            fillers_.push_back(client);
            if (!detail::connects_within(client, port_, 200)) return;
        }
        throw std::runtime_error("the listener's queue did not fill");
    }
    ~UnansweredPort() {
        for (int fd : fillers_) ::close(fd);
        ::close(listener_);
    }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// A port where nothing listens: connecting is refused.
inline int refused_port() {
    int port = 0;
    int fd = detail::loopback_listener(1, port);
    ::close(fd);
    return port;
}

// Accepts connections and hands each one, once the request head has arrived,
// to `serve` on the accepting thread; `serve` owns the socket and closes it.
class RawServer {
public:
    using Serve = std::function<void(int fd, const std::string& request_head)>;

    explicit RawServer(Serve serve) : serve_(std::move(serve)) {
        listener_ = detail::loopback_listener(16, port_);
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~RawServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Closes with a TCP reset instead of an orderly shutdown.
    static void reset(int fd) {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
    }
    static void send_all(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

private:
    void accept_loop() {
        while (!stopping_) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                head.append(buffer, static_cast<size_t>(n));
            }
            serve_(fd, head);
        }
    }

    Serve serve_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace marlinde::net::testing
