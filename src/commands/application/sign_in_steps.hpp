#pragma once
// The browser sign-in of Cloud Sync: begin opens a loopback listener on a
// thread of its own and the system browser on its start page; complete trades
// a code that came back for the account's tokens. The pending sign-in's lock
// is held only to read, copy, replace or clear it, never across I/O.
#include <functional>
#include <memory>
#include <string_view>

#include "commands/application/cloud_sync_services.hpp"
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "sync/auth/browser_opener.hpp"
#include "sync/auth/pending_browser_auth.hpp"
#include "sync/auth/sync_status_emitter.hpp"

namespace marlinde::application {

// What a browser sign-in reaches of the program.
struct BrowserSignIn {
    sync::SharedPendingBrowserAuth pending;
    // A store connection of the listener's own for each sign-in attempt.
    std::function<Result<LocalStore>()> open_store;
    // Where the listener announces the status it stored.
    std::shared_ptr<sync::SyncStatusEmitter> emitter;
    std::shared_ptr<sync::BrowserOpener> opener;
    // The token store and the authentication service's grants.
    CloudSyncServices services;
};

// Needs a configured backend. Replaces any pending sign-in, starts the
// listener and opens the browser (a browser that cannot be opened clears the
// sign-in again); answers the stored status with the message "Complete Cloud
// Sync sign-in in your browser.".
Result<SyncStatus> execute_begin_browser_sign_in(LocalStore& store, const BrowserSignIn& sign_in);

// Checks the state against the pending sign-in, exchanges the code and stores
// the session; the sign-in is cleared once it succeeded. Failures answer their
// outermost message.
Result<SyncStatus> execute_complete_browser_sign_in(LocalStore& store, sync::PendingBrowserAuthCell& pending,
                                                    const CloudSyncServices& services, std::string_view auth_state,
                                                    std::string_view code);

}  // namespace marlinde::application
