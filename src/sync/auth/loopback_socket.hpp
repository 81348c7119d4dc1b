#pragma once
// The sign-in listener's sockets: an owned descriptor, and the listening
// socket bound to 127.0.0.1 on a port that the system picks.
#include <string>
#include <utility>

#include "core/error.hpp"

namespace marlinde::sync {

class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : fd_(fd) {}
    SocketHandle(SocketHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    ~SocketHandle() { reset(); }

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

// The listening socket of one browser sign-in.
class BrowserAuthSocket {
public:
    BrowserAuthSocket(SocketHandle handle, int port) : handle_(std::move(handle)), port_(port) {}

    int fd() const { return handle_.fd(); }
    int port() const { return port_; }

private:
    SocketHandle handle_;
    int port_ = 0;
};

// Binds and listens on "127.0.0.1:0"; fails with "start Cloud Sync auth
// callback listener: {}" or, when the bound port cannot be read, "resolve
// Cloud Sync auth callback listener: {}", each with the system's error text.
Result<BrowserAuthSocket> bind_browser_auth_socket();

// The system's text for an errno value.
std::string system_error_text(int error_number);

}  // namespace marlinde::sync
