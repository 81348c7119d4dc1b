// marlinde_ui_host --db FILE [--port N] [--dist DIR] [--update-base URL] [--first-screen]
// The web UI's commands answered by the real dispatcher over HTTP on
// 127.0.0.1, for the web UI's end-to-end tests. Prints its base URL as the
// first line of standard output; ends on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "ui_host/ui_host.hpp"

namespace {

int usage() {
    std::cerr << "usage: marlinde_ui_host --db FILE [--port N] [--dist DIR] [--update-base URL] [--first-screen]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    marlinde::ui_host::UiHostOptions options;
    bool have_db = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--first-screen") {
            options.first_screen = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (arg == "--db") {
            options.database = value;
            have_db = true;
        } else if (arg == "--port") {
            char* end = nullptr;
            long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return usage();
            options.port = static_cast<int>(port);
        } else if (arg == "--dist") {
            options.dist = value;
        } else if (arg == "--update-base") {
            options.update_base = value;
        } else {
            return usage();
        }
    }
    if (!have_db) return usage();
    // No built-in Cloud Sync backend unless the test points at one (the
    // MARLINDE_SYNC_* override, e.g. marlinde_sync_backend_server): a profile
    // without a backend keeps every request on this machine.
    if (!std::getenv("MARLINDE_PROFILE") && !std::getenv("MARLINDE_SYNC_API_BASE_URL"))
        ::setenv("MARLINDE_PROFILE", "ui-host", 1);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto host = marlinde::ui_host::UiHost::start(options);
    if (!host) {
        std::cerr << "Error: " << host.error().joined() << "\n";
        return 1;
    }
    std::cout << (*host)->base_url() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    (*host)->stop();
    return 0;
}
