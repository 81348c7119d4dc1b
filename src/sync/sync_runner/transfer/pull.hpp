#pragma once
// Pulling and applying remote events page by page, each page with its files.
#include <cstdint>

#include "core/error.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync {

// Starts from the stored cursor and always asks for one page; stops at an
// empty page or once the cursor reaches `target`. A page's files are fetched
// into a staging folder, then moved into place and the page applied with its
// cursor in one transaction under the asset write guard. A pass whose sign-in
// ended stops before its next page. Returns the last pulled server sequence.
Result<std::int64_t> pull_remote_events(LocalStore& store, SyncBackend& backend, const SyncSignIn& sign_in,
                                        const SyncBootstrapResponse& reply, std::int64_t target);

}  // namespace marlinde::sync
