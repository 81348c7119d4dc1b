#pragma once
// Test support: the sign-in a pass would carry, for tests that write as one.
#include <stdexcept>

#include "core/store_facade/sync/sync_state.hpp"

namespace marlinde::testing {

// The stored sign-in; a signed-out store throws.
inline SyncSignIn stored_sign_in(LocalStore& store) {
    auto state = load_sync_state(store);
    if (!state) throw std::runtime_error(state.error().joined());
    auto sign_in = current_sync_sign_in(*state);
    if (!sign_in) throw std::runtime_error("no Cloud Sync account is signed in");
    return *sign_in;
}

}  // namespace marlinde::testing
