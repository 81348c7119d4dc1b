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

// How far a pass pulled.
struct PulledUpTo {
    std::int64_t cursor = 0;             // the last pulled server sequence
    std::int64_t latest_server_seq = 0;  // the server's latest, as its last page said
    bool more_on_server = false;         // stopped after kMaxPulledPagesPerPass pages, short of the target
};

// Starts from the stored cursor and always asks for one page; stops at an
// empty page, once the cursor reaches `target` or the page's own latest
// server sequence, or after kMaxPulledPagesPerPass pages. A page's files are
// fetched into its staging folder, then the page is applied with its cursor
// in one transaction under the asset write guard, each file put in place as
// its event is accepted, in the order the page lists them. A page whose
// latest server sequence lies below the cursor fails
// (server_history_behind_error); so does one with an event whose server
// sequence cannot be read, lies above the page's latest or is given to two
// changes, and one that sends at or below the cursor a change this device
// never read (the server's fault, before anything of it is applied). Events
// no version could apply are refused alone; an event whose file has not come
// waits, with the later changes of its item, and the files of items that
// wait are not fetched again in this pass. An event of a newer version ends
// the pass with kNewerVersionSyncMessage after what came before it. A pass
// whose sign-in ended stops before its next page.
Result<PulledUpTo> pull_remote_events(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                      const SyncBootstrapResponse& reply, std::int64_t target);

}  // namespace marlinde::sync
