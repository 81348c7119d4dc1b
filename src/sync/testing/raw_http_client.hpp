#pragma once
// Test support: the browser's side of the sign-in listener, a plain TCP
// client on 127.0.0.1 that writes the bytes given (at once or one at a time)
// and reads the answer until the other side closes the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "sync/auth/loopback_socket.hpp"

namespace marlinde::sync::testing {

class RawClient {
public:
    explicit RawClient(int port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        connected_ = ::connect(socket_.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        int one = 1;
        ::setsockopt(socket_.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A limit for a heavily loaded machine, past every idle limit of the listener.
        timeval limit{60, 0};
        ::setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }

    bool connected() const { return connected_; }

    void send(std::string_view bytes, bool one_byte_at_a_time = false) {
        if (!one_byte_at_a_time) {
            ASSERT_EQ(::send(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(bytes.size()));
            return;
        }
        for (char c : bytes) {
            ASSERT_EQ(::send(socket_.fd(), &c, 1, MSG_NOSIGNAL), 1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    // Everything until the listener closes (or a minute passes).
    std::string receive() {
        std::string out;
        char chunk[4096];
        while (true) {
            ssize_t got = ::recv(socket_.fd(), chunk, sizeof chunk, 0);
            if (got <= 0) {
                closed_by_peer_ = got == 0;
                return out;
            }
            out.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // Whether the last receive ended because the listener closed the connection.
    bool closed_by_peer() const { return closed_by_peer_; }
    // The connection is open and nothing has arrived on it yet.
    bool open_and_quiet() {
        char byte = 0;
        return ::recv(socket_.fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    void close() { socket_.reset(); }

private:
    SocketHandle socket_;
    bool connected_ = false;
    bool closed_by_peer_ = false;
};

// The body of a response: everything after its head.
inline std::string response_body(const std::string& response) {
    auto at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

}  // namespace marlinde::sync::testing
