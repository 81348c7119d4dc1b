#pragma once
// Keeps the two homes of a signed-in account consistent: the account keys of
// the store's sync state and the token entry of the token store. When tokens
// cannot be kept or renewed, the account is signed out with a status that
// tells the user to sign in again.
#include <string>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "sync/sync_session.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::sync {

// The access token of the stored user id ("sign in before running Cloud Sync"
// without one; "Cloud Sync token missing; sign in again" without an entry).
Result<std::string> load_sync_access_token(LocalStore& store, SyncTokenStore& tokens);
// Saves the pair and signs the account in; a refused save signs it out with a
// "secret_store_unavailable: " status. Fails only when the store does.
Result<SyncStatus> apply_sync_session(LocalStore& store, SyncTokenStore& tokens, const SyncSession& session);
// Renews the session with the stored refresh token. Only a refusal by the
// service (a 4xx) signs the account out with a "reauth_required: " status;
// any other failure (no reply or a cut-off one, a 5xx, a reply it cannot
// read) keeps the tokens and the account and fails with that error, so a
// network blip never signs anyone out.
Result<SyncStatus> refresh_sync_session(LocalStore& store, SyncTokenStore& tokens, SyncSessionRefresher& refresher);

}  // namespace marlinde::sync
