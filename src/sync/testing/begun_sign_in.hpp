#pragma once
// Test support: a browser sign-in begun as the desktop's begin command does
// it (bind the loopback socket, make the request, record it as pending, run
// the listener on its thread, open the start page), and the browser's
// requests to its listener.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "sync/auth/browser_auth_listener.hpp"
#include "sync/auth/browser_opener.hpp"
#include "sync/testing/fake_browser_opener.hpp"
#include "sync/testing/raw_http_client.hpp"

namespace marlinde::sync::testing {

class BegunSignIn {
public:
    // The listener's setup for the bound socket and the new request.
    using MakeSetup = std::function<BrowserAuthListenerSetup(BrowserAuthSocket, const BrowserAuthRequest&)>;

    BegunSignIn(const SyncBackendConfig& config, SharedPendingBrowserAuth pending, const MakeSetup& make_setup)
            : pending_(std::move(pending)) {
        auto socket = bind_browser_auth_socket();
        if (!socket) throw std::runtime_error(socket.error().joined());
        port_ = socket->port();
        auto request = build_browser_auth_request(config, new_browser_auth_state(), new_browser_auth_code_verifier(),
                                                  browser_auth_redirect_uri(port_));
        if (!request || !store_pending_browser_auth(*pending_, *request)) throw std::runtime_error("begin sign-in");
        request_ = *request;
        std::promise<void> ended;
        ended_ = ended.get_future();
        thread_ = std::thread([setup = make_setup(std::move(*socket), request_), ended = std::move(ended)]() mutable {
            run_browser_auth_listener(std::move(setup));
            ended.set_value();
        });
        if (!open_sign_in_in_browser(opener, browser_auth_start_url(request_))) throw std::runtime_error("open");
    }

    // A listener still waiting is ended by a request while nothing is pending.
    ~BegunSignIn() {
        if (!ended_within(std::chrono::milliseconds(0))) {
            clear_pending_browser_auth(*pending_);
            (void)exchange("GET /favicon.ico HTTP/1.1\r\n" + host_header() + "\r\n");
        }
        thread_.join();
    }
    BegunSignIn(const BegunSignIn&) = delete;
    BegunSignIn& operator=(const BegunSignIn&) = delete;

    int port() const { return port_; }
    const BrowserAuthRequest& request() const { return request_; }
    std::string host_header() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }
    // The path and query of the address that the browser was sent to.
    std::string start_target() const {
        const std::string& url = opener.opened.at(0);
        return url.substr(url.find('/', std::string_view("http://").size()));
    }

    // One connection: the bytes given, then the answer until the listener closes it.
    std::string exchange(const std::string& bytes, bool one_byte_at_a_time = false) const {
        RawClient client(port_);
        EXPECT_TRUE(client.connected());
        client.send(bytes, one_byte_at_a_time);
        return client.receive();
    }
    std::string get(const std::string& target) const {
        return exchange("GET " + target + " HTTP/1.1\r\n" + host_header() + "Accept: text/html\r\n\r\n");
    }
    std::string post_form(const std::string& form, bool one_byte_at_a_time = false) const {
        return exchange("POST /auth/password HTTP/1.1\r\n" + host_header() +
                            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                            std::to_string(form.size()) + "\r\n\r\n" + form,
                        one_byte_at_a_time);
    }

    bool ended_within(std::chrono::milliseconds wait) const {
        return ended_.wait_for(wait) == std::future_status::ready;
    }
    // The listener has ended: its port refuses connections.
    void expect_ended() const {
        ASSERT_TRUE(ended_within(std::chrono::seconds(60)));
        EXPECT_FALSE(RawClient(port_).connected());
    }

    FakeBrowserOpener opener;

private:
    SharedPendingBrowserAuth pending_;
    BrowserAuthRequest request_;
    int port_ = 0;
    std::thread thread_;
    std::future<void> ended_;
};

}  // namespace marlinde::sync::testing
