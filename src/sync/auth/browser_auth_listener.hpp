#pragma once
// The browser sign-in listener: a small HTTP/1.1 server on the sign-in's
// loopback socket, run on a thread of its own. It serves the start page (a
// sign-in and sign-up form), takes the posted form or the backend's return
// with a code, completes the sign-in through the authentication service,
// stores the session, announces the new status and ends. It also ends after
// a request it cannot handle and at its time limit.
//
// Connections are read side by side, so a silent or slow one (browsers open
// speculative connections) never holds the others up; each is dropped when
// idle too long or when its request grows past the size limit, and only
// requests addressed to the listener's own "127.0.0.1:<port>" are served.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "core/store.hpp"
#include "sync/auth/browser_auth_grants.hpp"
#include "sync/auth/loopback_socket.hpp"
#include "sync/auth/pending_browser_auth.hpp"
#include "sync/auth/sync_status_emitter.hpp"
#include "sync/backend_config.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::sync {

struct BrowserAuthListenerLimits {
    std::chrono::milliseconds time_limit = std::chrono::seconds(1800);
    std::chrono::milliseconds idle_limit = std::chrono::seconds(15);
    std::size_t max_request_bytes = 64 * 1024;
    std::size_t max_connections = 16;  // further ones wait in the socket's backlog
};

struct BrowserAuthListenerSetup {
    BrowserAuthSocket socket;
    SharedPendingBrowserAuth pending;
    // The sign-in the listener was started for: at its time limit it clears
    // the pending sign-in only while it is still this one.
    std::string state;
    std::shared_ptr<BrowserAuthGrants> grants;
    std::shared_ptr<SyncTokenStore> tokens;
    // A store connection of the listener's own for each sign-in attempt.
    std::function<Result<LocalStore>()> open_store;
    std::shared_ptr<SyncStatusEmitter> emitter;
    BrowserAuthListenerLimits limits;
};

// A listener of the authentication service of `config` (a transport of
// `http` for each grant), the tokens in `tokens`, this process's database for
// the account, and the default limits.
BrowserAuthListenerSetup browser_auth_listener_setup(BrowserAuthSocket socket, SharedPendingBrowserAuth pending,
                                                     const SyncBackendConfig& config, std::string state,
                                                     std::shared_ptr<SyncStatusEmitter> emitter,
                                                     std::shared_ptr<SyncTokenStore> tokens,
                                                     net::HttpTransportFactory http);

// The thread's body; returns when the listener has ended (the socket is closed then).
void run_browser_auth_listener(BrowserAuthListenerSetup setup);

}  // namespace marlinde::sync
