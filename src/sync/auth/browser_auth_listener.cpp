/*
 * Runs one browser sign-in on a single thread: a poll loop accepts connections, reads each into
 * its own buffer and answers requests once they are complete. A round has a fixed order: drop idle
 * connections, poll, read, serve, remove closed ones, accept new ones. Reading yields a
 * ReadOutcome; a complete request is matched to a route and gets an empty answer, the start page
 * or a sign-in attempt. Next::End, the time limit or a failed poll or accept leaves the loop.
 * Connections are closed in place and removed later, so that indices into connections_ and ready_
 * hold within a round.
 */
#include "sync/auth/browser_auth_listener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/store_facade/open/store_open.hpp"
#include "sync/auth/auth_pages.hpp"
#include "sync/auth/browser_auth_callback.hpp"
#include "sync/auth/browser_auth_route.hpp"
#include "sync/auth/http_request.hpp"
#include "sync/sync_classification.hpp"
#include "sync/sync_log.hpp"
#include "sync/token_store/session.hpp"

namespace marlinde::sync {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The most one read takes, and a connection gets one read per round, so a request at the default
// 65,536-byte limit needs at least 64 rounds.
constexpr std::size_t kChunkBytes = 1024;

void log_at(LogLevel level, std::string_view message) { log_message(level, kSyncLogTarget, message); }

Error system_error(std::string message, int error_number) {
    return Error(std::move(message), Error(system_error_text(error_number)));
}

// One accepted connection and the single request read from it. While total is unset the Host
// header has not been accepted yet, which the early-close path in read_some relies on.
struct Connection {
    SocketHandle socket;
    std::string buffer;
    std::size_t scanned = 0;             // bytes already searched for the blank line
    std::optional<std::uint64_t> total;  // head + blank line + declared body, once the head has ended
    SteadyClock::time_point last_activity;
};

// What a read leaves a connection in.
struct KeepReading {};
// Also given when the peer closed early, so the buffer may stop short of the declared total.
struct RequestReady {};
// Holds views, not copies: the texts must outlive the outcome.
struct Discard {
    std::string_view response;  // empty: close without answering
    std::string_view log_line;  // empty: nothing logged
};
using ReadOutcome = std::variant<KeepReading, RequestReady, Discard, Error>;

// What a served or read connection means for the whole listener: End makes run return, KeepWaiting
// goes on with the loop.
enum class Next { KeepWaiting, End };

// A sign-in attempt runs inside the loop, so no other connection is read or accepted while the
// service or the database is being waited for.
class Listener {
public:
    // The port is read from setup_, as the parameter has already been moved from by then.
    explicit Listener(BrowserAuthListenerSetup setup)
            : setup_(std::move(setup)), host_(fmt::format("127.0.0.1:{}", setup_.socket.port())) {}

    void run() {
        // accept_waiting calls accept until the queue is empty; on a blocking socket that last
        // call would hang and hold up the open connections and the time limit.
        int flags = ::fcntl(setup_.socket.fd(), F_GETFL);
        if (flags >= 0) (void)::fcntl(setup_.socket.fd(), F_SETFL, flags | O_NONBLOCK);
        const auto start = SteadyClock::now();
        const auto end_of_time = start + setup_.limits.time_limit;

        while (true) {
            auto now = SteadyClock::now();
            if (now >= end_of_time) return time_out();
            // Done before the deadlines are gathered: each connection left has its idle deadline
            // after now, so the wait computed below is positive.
            drop_idle(now);

            std::vector<pollfd> polled;
            // At the connection limit the listening socket is left out of the poll. Polled anyway,
            // a waiting client would make it readable at once and the loop would spin without
            // accepting.
            bool accepting = connections_.size() < setup_.limits.max_connections;
            if (accepting) polled.push_back({setup_.socket.fd(), POLLIN, 0});
            auto wake = end_of_time;
            for (const auto& connection : connections_) {
                polled.push_back({connection.socket.fd(), POLLIN, 0});
                wake = std::min(wake, connection.last_activity + setup_.limits.idle_limit);
            }
            // Rounded up, since 0.4 ms rounded down would poll with 0 and spin until the deadline.
            // The clamp fits the wait into poll's int: with the default limits and no connection,
            // 1,800,000 ms becomes 60,000, and the loop simply wakes early and computes again.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            int ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(wait, 0, 60'000)));
            if (ready < 0) {
                if (errno == EINTR) continue;
                return fail_listening(system_error("wait for Cloud Sync browser auth connections", errno));
            }
            // The poll may have slept for up to a minute, so activity is stamped with the time
            // after it.
            now = SteadyClock::now();

            // Maps polled entries back to connections: with the listening socket at 0, entry 3 is
            // connection 2; without it, entry 3 is connection 3.
            std::size_t first_connection = accepting ? 1 : 0;
            // Requests are gathered first and served after the reads, so a slow sign-in starts
            // only once each readable connection has had its turn.
            std::vector<std::size_t> requests;
            for (std::size_t i = first_connection; i < polled.size(); ++i) {
                if (polled[i].revents == 0) continue;
                std::size_t index = i - first_connection;
                if (auto next = on_readable(index, now); next == Next::End) return;
                if (index < connections_.size() && ready_[index]) requests.push_back(index);
            }
            for (std::size_t index : requests) {
                if (serve(connections_[index]) == Next::End) return;
            }
            // Removal waits until the indices in requests are used up, and comes before accepting
            // so that the freed places can be filled in the same round.
            erase_closed();
            if (accepting && (polled[0].revents & POLLIN) && !accept_waiting(now)) return;
        }
    }

private:
    // ---- connections -------------------------------------------------------

    bool accept_waiting(SteadyClock::time_point now) {
        // Takes waiting clients until the queue is empty or the limit is reached. Returns false
        // only after an error that ends the listener.
        while (connections_.size() < setup_.limits.max_connections) {
            // The accepted socket needs its own non-blocking flag, because Linux does not pass on
            // the listening socket's. Close-on-exec keeps it out of programs this process starts.
            int fd = ::accept4(setup_.socket.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                // An interrupted call, or a client that left before it was accepted, says nothing
                // about the listening socket, so the next one is tried.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                fail_listening(system_error("accept Cloud Sync browser auth connection", errno));
                return false;
            }
            Connection connection;
            connection.socket = SocketHandle(fd);
            // Idle time counts from the accept, so a client that sends nothing is dropped as well.
            connection.last_activity = now;
            connections_.push_back(std::move(connection));
            ready_.push_back(false);
        }
        return true;
    }

    void drop_idle(SteadyClock::time_point now) {
        for (auto& connection : connections_) {
            if (connection.socket && now >= connection.last_activity + setup_.limits.idle_limit) {
                log_at(LogLevel::Debug, "Cloud Sync browser auth dropped idle connection");
                connection.socket.reset();
            }
        }
        erase_closed();
    }

    // Closes the gaps in connections_ and ready_ together, keeping their order: if the second of
    // three is closed, the third moves to index 1 with its flag and both vectors shrink to two.
    void erase_closed() {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            if (!connections_[i].socket) continue;
            if (kept != i) connections_[kept] = std::move(connections_[i]);
            ready_[kept] = ready_[i];
            ++kept;
        }
        connections_.resize(kept);
        ready_.resize(kept);
    }

    // Applies one read's outcome. A discarded connection is closed while the listener goes on; an
    // Error is shown to the browser and ends the listener.
    Next on_readable(std::size_t index, SteadyClock::time_point now) {
        Connection& connection = connections_[index];
        ReadOutcome outcome = read_some(connection, now);
        if (std::holds_alternative<RequestReady>(outcome)) ready_[index] = true;
        if (auto* discard = std::get_if<Discard>(&outcome)) {
            if (!discard->log_line.empty()) log_at(LogLevel::Debug, discard->log_line);
            // The result is ignored: the connection closes next whether or not the refusal
            // arrived.
            if (!discard->response.empty())
                (void)write_all(connection, discard->response, "write Cloud Sync browser auth refusal");
            connection.socket.reset();
        }
        if (auto* error = std::get_if<Error>(&outcome)) {
            request_error(connection, *error);
            return Next::End;
        }
        return Next::KeepWaiting;
    }

    // Takes one chunk and judges the buffer so far. Bytes left in the socket are not lost, since
    // poll reports it readable again in the next round.
    ReadOutcome read_some(Connection& connection, SteadyClock::time_point now) {
        char chunk[kChunkBytes];
        ssize_t got = ::recv(connection.socket.fd(), chunk, sizeof chunk, 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return KeepReading{};
        // A peer that went away: its bytes so far are the request; with none
        // it was a speculative connection, and the listener keeps waiting.
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            // With an unset total the head never ended, so the host test further down was not
            // reached and has to be made here.
            if (connection.buffer.empty()) return Discard{};
            if (!connection.total && !addressed_to_listener(connection.buffer))
                return Discard{kForbiddenResponse, "Cloud Sync browser auth refused request for another host"};
            return RequestReady{};
        }
        if (got < 0) return system_error("read Cloud Sync browser auth callback", errno);

        connection.last_activity = now;
        connection.buffer.append(chunk, static_cast<std::size_t>(got));
        const std::size_t limit = setup_.limits.max_request_bytes;
        if (!connection.total) {
            // The blank line may straddle two reads. "\r\n\r\n" has four bytes, of which up to
            // three may already have been searched: after 100 bytes the search resumes at 97.
            // Starting again at 0 would rescan a slowly sent head each time.
            auto end = find_request_head_end(connection.buffer, connection.scanned >= 3 ? connection.scanned - 3 : 0);
            connection.scanned = connection.buffer.size();
            if (!end) {
                // A buffer that keeps waiting is at most the limit long, so one more chunk bounds
                // it to the limit plus 1,024 bytes.
                if (connection.buffer.size() > limit)
                    return Discard{kTooLargeResponse, "Cloud Sync browser auth refused oversized request"};
                return KeepReading{};
            }
            std::string_view head = std::string_view(connection.buffer).substr(0, end->offset);
            // Tested before the length is looked at, so a request for another host is refused
            // without waiting for its body.
            if (!addressed_to_listener(head))
                return Discard{kForbiddenResponse, "Cloud Sync browser auth refused request for another host"};
            auto length = parse_content_length(head);
            if (!length) return std::move(length).error();
            std::uint64_t head_bytes = end->offset + end->length;
            // The length is compared alone first, because a huge declared value could wrap the sum
            // around to a small one. With a 200-byte head, blank line included, a body of 65,336
            // bytes just fits the default limit.
            if (*length > limit || head_bytes + *length > limit)
                return Discard{kTooLargeResponse, "Cloud Sync browser auth refused oversized request"};
            connection.total = head_bytes + *length;
        }
        if (connection.buffer.size() >= *connection.total) {
            // Bytes past the declared length belong to no request: each
            // connection carries one, and the answer closes it.
            connection.buffer.resize(*connection.total);
            return RequestReady{};
        }
        if (connection.buffer.size() > limit)
            return Discard{kTooLargeResponse, "Cloud Sync browser auth refused oversized request"};
        return KeepReading{};
    }

    // Only requests for the listener's own address: a page elsewhere that
    // rebinds its host name to 127.0.0.1 sends its own name here.
    bool addressed_to_listener(std::string_view head) const {
        // The comparison is exact and includes the port: "localhost:<port>" is refused, and so is
        // a request without a Host header.
        auto host = find_header(head, "host");
        return host && *host == host_;
    }

    // Sends all the bytes or returns an error headed by the failure text. The loop stands still
    // meanwhile, hence the deadline.
    Result<void> write_all(Connection& connection, std::string_view bytes, std::string_view failure) {
        // One deadline for the whole write, not renewed by progress while the socket is full, so a
        // browser that reads slowly cannot stretch it.
        const auto deadline = SteadyClock::now() + setup_.limits.idle_limit;
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would
            // by default end the process.
            ssize_t sent = ::send(connection.socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (sent == 0) return Error(std::string(failure), Error("failed to write whole buffer"));
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return system_error(std::string(failure), errno);
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            pollfd writable{connection.socket.fd(), POLLOUT, 0};
            if (left <= 0 || ::poll(&writable, 1, static_cast<int>(left)) == 0)
                return Error(std::string(failure), Error("timed out writing to the browser"));
        }
        return ok();
    }

    Result<void> write_result_page(Connection& connection, std::string_view title, std::string_view message) {
        return write_all(connection, html_response(render_result_page(title, message)),
                         "write Cloud Sync browser auth callback response");
    }

    // ---- requests ----------------------------------------------------------

    Next serve(Connection& connection) {
        auto next = serve_request(connection);
        // Must come before the reset, since the failure page goes out on this same socket.
        if (!next) request_error(connection, next.error());
        connection.socket.reset();
        return next ? *next : Next::End;
    }

    Result<Next> serve_request(Connection& connection) {
        // The views in the steps below point into the connection's buffer, which must not change
        // until the request has been answered.
        std::string_view text = TRY(context(check_utf8(connection.buffer), "decode Cloud Sync browser auth callback"));
        if (auto line = parse_request_line(text)) {
            std::string_view path = line->target;
            // The query can hold the state and the code, so it is cut off before logging. Without
            // a '?' find gives npos and the whole target stays.
            path = path.substr(0, path.find('?'));
            log_at(LogLevel::Debug,
                   fmt::format("Cloud Sync browser auth request method={} path={}", line->method, path));
        }
        // Looked up for each request and ahead of the routing: once the pending sign-in is gone,
        // even a request that would be ignored fails and ends the listener.
        auto request = TRY(copy_pending_browser_auth(*setup_.pending));
        auto route = TRY(choose_browser_auth_route(text, request));

        if (std::holds_alternative<IgnoredRoute>(route)) {
            log_at(LogLevel::Debug, "Cloud Sync browser auth ignored non-auth request");
            TRY(write_all(connection, kEmptyResponse, "write Cloud Sync browser auth empty response"));
            return Next::KeepWaiting;
        }
        if (std::holds_alternative<StartPageRoute>(route)) {
            log_at(LogLevel::Debug, "Cloud Sync browser auth serving start page");
            TRY(write_all(connection, html_response(render_start_page(request)),
                          "write Cloud Sync browser auth start response"));
            return Next::KeepWaiting;
        }
        return sign_in(connection, request, route);
    }

    // Handles the callback and the password form; serve_request has answered the other routes, and
    // std::get below would throw for them. An error returned before the pending sign-in is cleared
    // leaves it in place.
    Result<Next> sign_in(Connection& connection, const BrowserAuthRequest& request, const BrowserAuthRoute& route) {
        // Opened before any grant, so that a database failure does not use up the code or create
        // an account.
        auto store = TRY(context(setup_.open_store(), "open Marlinde database for browser auth"));
        SyncStatus status;
        if (const auto* callback = std::get_if<CallbackRoute>(&route)) {
            status = TRY(complete_browser_auth_callback(store, *setup_.grants, *setup_.tokens, request, callback->state,
                                                        callback->code));
        } else {
            const auto& form = std::get<PasswordAuthForm>(route);
            std::optional<SyncSession> session;
            if (form.sign_up) {
                session = TRY(setup_.grants->sign_up_with_password(form.email, form.password));
                if (!session) {
                    // Compared by state, so a newer sign-in begun in the meantime stays pending.
                    // No status is emitted on this path, because no session was stored.
                    clear_pending_browser_auth_if(*setup_.pending, request.state);
                    log_at(LogLevel::Info, "Cloud Sync sign-up requires email confirmation before login");
                    TRY(write_result_page(connection, "Confirm your email",
                                          "Check your email to confirm your Marlinde account, then return to Marlinde "
                                          "and choose Login."));
                    return Next::End;
                }
            } else {
                session = TRY(setup_.grants->sign_in_with_password(form.email, form.password));
            }
            // session has a value here: a sign-up without one has returned above, and a login
            // gives a session or an error.
            status = TRY(apply_sync_session(store, *setup_.tokens, *session));
        }

        // The attempt is spent either way; the status tells the desktop what became of it.
        clear_pending_browser_auth_if(*setup_.pending, request.state);
        // Announced before the page is written, so a browser that has gone away cannot keep the
        // status from the desktop.
        setup_.emitter->emit_sync_status_changed(status);
        if (!status.signed_in) {
            // The tokens could not be kept: the account is signed out with the reason.
            log_at(LogLevel::Error, "Cloud Sync browser auth listener closing after request error=" + status.message);
            TRY(write_result_page(connection, "Cloud Sync sign-in failed", status.message));
            return Next::End;
        }
        log_at(LogLevel::Info, "Cloud Sync browser auth completed");
        TRY(write_result_page(connection, "Cloud Sync sign-in complete", "You can return to Marlinde."));
        return Next::End;
    }

    // ---- endings -----------------------------------------------------------

    void request_error(Connection& connection, const Error& error) {
        // A refusal's text carries the service's error body: shown and logged shortened.
        std::string text = shown_sync_message(error.joined());
        log_at(LogLevel::Error, "Cloud Sync browser auth listener closing after request error=" + text);
        // The write's result is dropped, as the listener ends either way.
        if (connection.socket) (void)write_result_page(connection, "Cloud Sync sign-in failed", text);
    }

    void time_out() {
        // Uses the state the listener was started with, since no request need have arrived.
        clear_pending_browser_auth_if(*setup_.pending, setup_.state);
        log_at(LogLevel::Warn, "Cloud Sync browser auth listener timed out");
    }

    // Logs and leaves the pending sign-in alone; both callers then end the loop.
    void fail_listening(const Error& error) {
        log_at(LogLevel::Error, "Cloud Sync browser auth callback listener failed error=" + error.joined());
    }

    // Must stay declared before host_, whose initializer reads the port from it: members are
    // initialized in declaration order.
    BrowserAuthListenerSetup setup_;
    std::string host_;
    std::vector<Connection> connections_;
    // Parallel to connections_: pushed, moved and resized together with it. True marks a request
    // that is complete but not yet served.
    std::vector<bool> ready_;
};

}  // namespace

BrowserAuthListenerSetup browser_auth_listener_setup(BrowserAuthSocket socket, SharedPendingBrowserAuth pending,
                                                     const SyncBackendConfig& config, std::string state,
                                                     std::shared_ptr<SyncStatusEmitter> emitter,
                                                     std::shared_ptr<SyncTokenStore> tokens,
                                                     net::HttpTransportFactory http) {
    // Positional, so the order must follow the struct's fields; the empty braces at the end keep
    // the default limits.
    return BrowserAuthListenerSetup{
        std::move(socket),  std::move(pending),
        std::move(state),   std::make_shared<SupabaseBrowserAuthGrants>(config, std::move(http)),
        std::move(tokens),  [] { return open_local_store(); },
        std::move(emitter), {}};
}

// The listener is a temporary that is destroyed once run returns, and the sockets it owns go with
// it.
void run_browser_auth_listener(BrowserAuthListenerSetup setup) { Listener(std::move(setup)).run(); }

}  // namespace marlinde::sync
