/*
 * Opens the TCP socket on which the sign-in listener waits for the browser. A SocketHandle owns
 * the descriptor from its creation, so an early return closes it.
 */
#include "sync/auth/loopback_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace marlinde::sync {

void SocketHandle::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string system_error_text(int error_number) {
    return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

Result<BrowserAuthSocket> bind_browser_auth_socket() {
    // Reads errno when called, so it must directly follow the failed call; the handle's
    // destructor, whose close may change errno, runs later.
    auto failed = [](std::string_view step) {
        return Error(fmt::format("{} Cloud Sync auth callback listener: {}", step, system_error_text(errno)));
    };
    SocketHandle handle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!handle) return failed("start");
    // The port stays 0, which asks the system for a free one; getsockname then reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(handle.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(handle.fd(), SOMAXCONN) != 0)
        return failed("start");
    socklen_t length = sizeof address;
    if (::getsockname(handle.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return failed("resolve");
    return BrowserAuthSocket(std::move(handle), ntohs(address.sin_port));
}

}  // namespace marlinde::sync
