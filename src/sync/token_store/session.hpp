#pragma once
// Keeps the two homes of a signed-in account consistent: the account keys of
// the store's sync state and the token entry of the token store. When tokens
// cannot be kept or renewed, the account is signed out with a status that
// tells the user to sign in again.
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "sync/sync_session.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::sync {

// The access token of the stored user id ("sign in before running Cloud Sync"
// without one; "Cloud Sync token missing; sign in again" without an entry).
Result<std::string> load_sync_access_token(LocalStore& store, SyncTokenStore& tokens);
// Saves the pair and signs the account in (a new sign-in: a pass of an
// earlier one writes nothing more); a refused save signs it out with a
// "secret_store_unavailable: " status. Fails only when the store does.
Result<SyncStatus> apply_sync_session(LocalStore& store, SyncTokenStore& tokens, const SyncSession& session);
// Renews the session with the stored refresh token; the sign-in stays the
// same, so a pass running meanwhile goes on. Only a refusal by the service (a
// 4xx) signs the account out with a "reauth_required: " status; any other
// failure (no reply or a cut-off one, a 5xx, a reply it cannot read) keeps
// the tokens and the account and fails with that error, so a network blip
// never signs anyone out.
//
// The stored sign-in, which must be `expected` when given, is the one renewed
// or ended: once the user signed out or in anew, the refresh stores nothing
// and fails with "Cloud Sync was signed out during the run".
Result<SyncStatus> refresh_sync_session(LocalStore& store, SyncTokenStore& tokens, SyncSessionRefresher& refresher,
                                        const std::optional<SyncSignIn>& expected = std::nullopt);

}  // namespace marlinde::sync
