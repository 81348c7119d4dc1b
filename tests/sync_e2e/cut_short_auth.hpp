#pragma once
// An authentication service that reads the whole request, sends part of a
// reply (or nothing) and closes the connection, and the replies a refresh
// meets from it: one whose body ends early, and none at all.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/unicode.hpp"
#include "net/testing/loopback_sockets.hpp"

namespace marlinde::sync_e2e {

class CutShortAuthService {
public:
    explicit CutShortAuthService(std::string reply)
            : server_([reply = std::move(reply)](int fd, const std::string& head) {
                  read_rest_of_body(fd, head);
                  net::testing::RawServer::send_all(fd, reply);
                  ::shutdown(fd, SHUT_WR);
                  ::close(fd);
              }) {}
    std::string url() const { return server_.url(); }

private:
    // Unread request bytes would turn the close into a reset.
    static void read_rest_of_body(int fd, const std::string& head) {
        const auto end = head.find("\r\n\r\n");
        const auto at = to_lower_ascii(head).find("content-length:");
        if (end == std::string::npos || at == std::string::npos) return;
        std::size_t missing = std::stoul(head.substr(at + 15)) - (head.size() - end - 4);
        char buffer[4096];
        while (missing > 0) {
            ssize_t n = ::recv(fd, buffer, std::min(missing, sizeof buffer), 0);
            if (n <= 0) return;
            missing -= static_cast<std::size_t>(n);
        }
    }
    net::testing::RawServer server_;
};

struct CutShortReply {
    const char* label;
    std::string bytes;  // sent before the connection closes
};

inline std::vector<CutShortReply> cut_short_refresh_replies() {
    return {
        {"truncated reply",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n{\"access_token\":\"ey"},
        {"closed without a reply", ""},
    };
}

}  // namespace marlinde::sync_e2e
