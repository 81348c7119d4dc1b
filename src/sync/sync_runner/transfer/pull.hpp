#pragma once
// Pulling and applying remote events page by page, each page with its files.
#include <cstdint>

#include "core/error.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

// Pages one pass pulls at most; the next pass goes on from there. A server
// that keeps a page's promise of more just out of reach cannot hold a pass.
inline constexpr int kMaxPulledPagesPerPass = 200;

// The server numbers its changes below what this device has read already: it
// lost changes, or was put back to an older copy. Nothing more is pulled
// until it catches up, or the account is signed in anew.
Error server_history_behind_error(std::int64_t latest_server_seq, std::int64_t cursor);

// Starts from the stored cursor and always asks for one page; stops at an
// empty page, once the cursor reaches `target` or the page's own latest
// server sequence, or after kMaxPulledPagesPerPass pages. A page's files are
// fetched into its staging folder, then the page is applied with its cursor
// in one transaction under the asset write guard, each file put in place as
// its event is accepted. A page whose latest server sequence lies below the
// cursor fails (server_history_behind_error); so does one whose events'
// server sequences do not rise above the cursor, one after another, up to
// its latest (the server's fault), before anything of it is applied. Events no version could apply are refused alone; an
// event of a newer version ends the pass with kNewerVersionSyncMessage after
// what came before it. A pass whose sign-in ended stops before its next
// page. Returns the last pulled server sequence.
Result<std::int64_t> pull_remote_events(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                        const SyncBootstrapResponse& reply, std::int64_t target);

}  // namespace marlinde::sync
