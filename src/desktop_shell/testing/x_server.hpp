/*
 * Starts Xvfb and waits until it has reported its display number through a pipe, so a constructed
 * object has a display name ready for clients. The constructor throws when no complete line
 * arrives within about 20 seconds.
 */
#pragma once
// Test support: an X server of the test's own (Xvfb on a free display), so
// that key grabs and windows of one test never meet another's.
#include <poll.h>

#include <string>

#include "core/testing/temp_dir.hpp"
#include "desktop_services/testing/child_process.hpp"

namespace marlinde::testing {

class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten",
                                                 "tcp", "-noreset"},
                        Environment{}, dir_.path() / "xvfb.out", dir_.path() / "xvfb.err", fds[1]);
        // With the parent's write end closed, a server that exits early can show up as end of file
        // instead of using up the whole wait.
        close(fds[1]);
        std::string number;
        pollfd poller{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            // A timeout goes round again to check the deadline.
            if (poll(&poller, 1, 200) <= 0) continue;
            char buffer[16];
            const ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start: " + server_->err());
        display_ = ":" + number.substr(0, number.find('\n'));
    }

    const std::string& display() const { return display_; }

private:
    // Declared before the server, so it is destroyed after it: the server's output files lie in
    // this folder.
    TempDir dir_;
    std::optional<ChildProcess> server_;
    std::string display_;
};

}  // namespace marlinde::testing
