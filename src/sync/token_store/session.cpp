#include "sync/token_store/session.hpp"

#include "core/store_facade/sync/sync_state.hpp"
#include "sync/sync_classification.hpp"

namespace marlinde::sync {
namespace {

// Signs the account out after its tokens were lost: the entry goes (a failure
// to delete it is ignored), every account key goes, and the status says why.
Result<SyncStatus> sign_out_with(LocalStore& store, SyncTokenStore& tokens, const std::string& user_id,
                                 const std::string& message) {
    (void)tokens.remove(user_id);
    TRY(clear_sync_account(store));
    return mark_sync_reauth_required(store, shown_sync_message(message));
}

// Only a refresh the service refused (its 4xx answer) ends the session. One
// that got no answer or only part of one, met a failing service or got a
// reply it could not read may succeed later.
bool ends_session(const Error& error) { return error.is(ErrorKind::Refused) || error.is(ErrorKind::Unauthorized); }

}  // namespace

Result<std::string> load_sync_access_token(LocalStore& store, SyncTokenStore& tokens) {
    auto state = TRY(load_sync_state(store));
    if (!state.user_id) return Error(std::string(kSignInBeforeSyncMessage));
    auto pair = TRY(tokens.load(*state.user_id));
    if (!pair) return Error("Cloud Sync token missing; sign in again");
    return std::move(pair->access_token);
}

Result<SyncStatus> apply_sync_session(LocalStore& store, SyncTokenStore& tokens, const SyncSession& session) {
    std::optional<std::string> email = session.account_email;
    if (!email) {
        if (auto state = load_sync_state(store); state && state->user_id == session.user_id)
            email = state->account_email;
    }
    auto saved = tokens.save(session.user_id, SyncTokenPair{session.access_token, session.refresh_token});
    if (!saved)
        return sign_out_with(store, tokens, session.user_id, "secret_store_unavailable: " + saved.error().joined());
    return set_sync_account(store, SyncAccount{session.region, session.user_id, email});
}

Result<SyncStatus> refresh_sync_session(LocalStore& store, SyncTokenStore& tokens, SyncSessionRefresher& refresher) {
    auto state = TRY(load_sync_state(store));
    if (!state.user_id) return Error("sign in before refreshing Cloud Sync");
    const std::string user_id = *state.user_id;
    auto pair = TRY(tokens.load(user_id));
    if (!pair) return Error("Cloud Sync token missing; sign in again");
    if (!pair->refresh_token) return Error("Cloud Sync refresh token missing; sign in again");
    auto session = refresher.refresh(*pair->refresh_token);
    if (!session) {
        if (!ends_session(session.error())) return std::move(session).error();
        return sign_out_with(store, tokens, user_id, "reauth_required: " + session.error().joined());
    }
    return apply_sync_session(store, tokens, *session);
}

}  // namespace marlinde::sync
