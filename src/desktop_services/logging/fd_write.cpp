/*
 * Loops over write(2) until the view is empty, so an empty text makes no system call and returns
 * 0.
 */
#include "desktop_services/logging/fd_write.hpp"

#include <unistd.h>

#include <cerrno>

namespace marlinde::logging {

int write_fully(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes accepted before the failure stay written, and the caller is not told how many.
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace marlinde::logging
