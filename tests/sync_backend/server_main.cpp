// The test backend as a process of its own, for tests that are not C++ (web UI
// end-to-end runs, CLI runs driven by scripts, benchmarks). It prints its base
// URL as the first line of standard output and, on the second, one JSON line
// with what a client needs: {"apiBaseUrl","supabaseUrl","clientKey",
// "controlSecret","controlPrefix"}. It stops when its standard input closes or
// on SIGTERM or SIGINT. The control secret comes from
// MARLINDE_SYNC_BACKEND_CONTROL_SECRET, or is made at random.
//
//   marlinde_sync_backend_server [--page-size N] [--first-server-seq N]
//       [--access-token-lifetime SECONDS] [--signup-requires-confirmation] [--client-key KEY]
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json/json_text.hpp"
#include "core/unicode.hpp"
#include "sync_backend/control_routes.hpp"
#include "sync_backend/encoding.hpp"
#include "sync_backend/routes.hpp"
#include "sync_backend/test_backend.hpp"

namespace {

using namespace marlinde::sync_backend;

int usage(std::string_view complaint) {
    std::fprintf(stderr, "marlinde_sync_backend_server: %.*s\n", static_cast<int>(complaint.size()), complaint.data());
    std::fputs(
        "usage: marlinde_sync_backend_server [--page-size N] [--first-server-seq N] "
        "[--access-token-lifetime SECONDS] [--signup-requires-confirmation] [--client-key KEY]\n",
        stderr);
    return 2;
}

bool parse_integer(std::string_view text, std::int64_t& out) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// Reads the options; a complaint when the command line is wrong.
std::optional<std::string> parse_options(int argc, char** argv, BackendOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--signup-requires-confirmation") {
            options.signup_requires_confirmation = true;
            continue;
        }
        if (i + 1 >= argc) return "missing value after " + std::string(arg);
        std::string_view value = argv[++i];
        std::int64_t number = 0;
        if (arg == "--client-key") {
            options.client_key = std::string(value);
        } else if (!parse_integer(value, number)) {
            return "not an integer: " + std::string(value);
        } else if (arg == "--page-size" && number > 0) {
            options.page_size = static_cast<std::size_t>(number);
        } else if (arg == "--first-server-seq") {
            options.first_server_seq = number;
        } else if (arg == "--access-token-lifetime" && number > 0) {
            options.access_token_lifetime = std::chrono::seconds(number);
        } else {
            return "unknown option or value out of range: " + std::string(arg);
        }
    }
    return std::nullopt;
}

std::string control_secret() {
    const char* given = std::getenv("MARLINDE_SYNC_BACKEND_CONTROL_SECRET");
    std::string_view trimmed = given ? marlinde::trim_white_space(given) : std::string_view();
    return trimmed.empty() ? random_token() : std::string(trimmed);
}

std::string start_line(const TestBackend& backend, const std::string& secret) {
    std::string out;
    marlinde::json::JsonObjectWriter object(out);
    object.string("apiBaseUrl", backend.api_base_url());
    object.string("supabaseUrl", backend.supabase_url());
    object.string("clientKey", backend.client_key());
    object.string("controlSecret", secret);
    object.string("controlPrefix", kControlPath);
    object.close();
    return out;
}

// Until standard input reaches its end or a stop signal arrives.
void wait_for_stop(int signal_fd) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    char buffer[4096];
    while (true) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents != 0) {
            ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    BackendOptions options;
    if (auto complaint = parse_options(argc, argv, options)) return usage(*complaint);
    options.control_secret = control_secret();

    // Block the stop signals before any thread starts, so only the signal
    // descriptor below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    int signal_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);
    ::signal(SIGPIPE, SIG_IGN);

    std::string secret = options.control_secret;
    auto backend = TestBackend::start(std::move(options));
    if (!backend) {
        std::fprintf(stderr, "marlinde_sync_backend_server: %s\n", backend.error().joined().c_str());
        return 1;
    }
    std::printf("%s\n%s\n", (*backend)->base_url().c_str(), start_line(**backend, secret).c_str());
    std::fflush(stdout);

    wait_for_stop(signal_fd);
    backend->reset();
    return 0;
}
