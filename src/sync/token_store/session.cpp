#include "sync/token_store/session.hpp"

#include "core/store_facade/sync/sync_state.hpp"
#include "sync/sync_classification.hpp"

namespace marlinde::sync {
namespace {

// Signs the account out after its tokens were lost: every account key goes,
// the status says why, and then the entry goes (a failure to delete it is
// ignored). With `sign_in`, only while that sign-in lasts: a session lost
// after the user signed out, or in again, is nobody's to end.
Result<SyncStatus> sign_out_with(LocalStore& store, SyncTokenStore& tokens, const std::string& user_id,
                                 const std::string& message, const SyncSignIn* sign_in = nullptr) {
    const std::string shown = shown_sync_message(message);
    SyncStatus status;
    if (sign_in) {
        status = TRY(end_sync_sign_in(store, *sign_in, shown));
    } else {
        TRY(clear_sync_account(store));
        status = TRY(mark_sync_reauth_required(store, shown));
    }
    (void)tokens.remove(user_id);
    return status;
}

// The session's account; without an e-mail of its own, the one stored for the same user.
SyncAccount account_of(LocalStore& store, const SyncSession& session) {
    std::optional<std::string> email = session.account_email;
    if (!email) {
        if (auto state = load_sync_state(store); state && state->user_id == session.user_id)
            email = state->account_email;
    }
    return SyncAccount{session.region, session.user_id, std::move(email)};
}

// A renewed session of `sign_in`: the new pair saved, the account kept signed
// in. When the user signed out (or in anew) meanwhile, nothing is stored, and
// the saved pair, which may have come after the sign-out removed the entry,
// is removed unless that user is signed in again.
Result<SyncStatus> apply_renewed_session(LocalStore& store, SyncTokenStore& tokens, const SyncSignIn& sign_in,
                                         const SyncSession& session) {
    SyncAccount account = account_of(store, session);
    auto saved = tokens.save(session.user_id, SyncTokenPair{session.access_token, session.refresh_token});
    if (!saved)
        return sign_out_with(store, tokens, session.user_id, "secret_store_unavailable: " + saved.error().joined(),
                             &sign_in);
    auto renewed = renew_sync_account(store, sign_in, account);
    if (!renewed && renewed.error().is(ErrorKind::SignInChanged)) {
        auto state = load_sync_state(store);
        if (!state || !state->signed_in || state->user_id != session.user_id) (void)tokens.remove(session.user_id);
    }
    return renewed;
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
    SyncAccount account = account_of(store, session);
    auto saved = tokens.save(session.user_id, SyncTokenPair{session.access_token, session.refresh_token});
    if (!saved)
        return sign_out_with(store, tokens, session.user_id, "secret_store_unavailable: " + saved.error().joined());
    return set_sync_account(store, account);
}

Result<SyncStatus> refresh_sync_session(LocalStore& store, SyncTokenStore& tokens, SyncSessionRefresher& refresher,
                                        const std::optional<SyncSignIn>& expected) {
    auto state = TRY(load_sync_state(store));
    if (expected && current_sync_sign_in(state) != *expected)
        return Error(std::string(kSignedOutDuringRunMessage), ErrorKind::SignInChanged);
    if (!state.user_id) return Error("sign in before refreshing Cloud Sync");
    const SyncSignIn sign_in{*state.user_id, state.sign_in_generation};
    auto pair = TRY(tokens.load(sign_in.user_id));
    if (!pair) return Error("Cloud Sync token missing; sign in again");
    if (!pair->refresh_token) return Error("Cloud Sync refresh token missing; sign in again");
    auto session = refresher.refresh(*pair->refresh_token);
    if (!session) {
        if (!ends_session(session.error())) return std::move(session).error();
        return sign_out_with(store, tokens, sign_in.user_id, "reauth_required: " + session.error().joined(), &sign_in);
    }
    return apply_renewed_session(store, tokens, sign_in, *session);
}

}  // namespace marlinde::sync
