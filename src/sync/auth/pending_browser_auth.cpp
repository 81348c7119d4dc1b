/*
 * Keeps the one pending sign-in in a locked cell. Each operation holds the guard until it returns,
 * and readers get a copy, so no reference into the cell outlives the lock.
 */
#include "sync/auth/pending_browser_auth.hpp"

namespace marlinde::sync {

SharedPendingBrowserAuth make_pending_browser_auth_cell() { return std::make_shared<PendingBrowserAuthCell>(); }

Result<void> store_pending_browser_auth(PendingBrowserAuthCell& cell, PendingBrowserAuth pending) {
    auto slot = TRY(cell.lock(kAuthStateUnavailableMessage));
    *slot = std::move(pending);
    return ok();
}

Result<PendingBrowserAuth> copy_pending_browser_auth(PendingBrowserAuthCell& cell) {
    auto slot = TRY(cell.lock(kAuthStateUnavailableMessage));
    if (!slot->has_value()) return Error(std::string(kBrowserAuthNotStartedMessage));
    return **slot;
}

void clear_pending_browser_auth(PendingBrowserAuthCell& cell) {
    if (auto slot = cell.lock(kAuthStateUnavailableMessage)) (*slot)->reset();
}

void clear_pending_browser_auth_if(PendingBrowserAuthCell& cell, std::string_view state) {
    auto slot = cell.lock(kAuthStateUnavailableMessage);
    // Comparing and clearing happen under one lock, so a newer sign-in cannot be stored between
    // the two steps.
    if (slot && (*slot)->has_value() && (**slot)->state == state) (*slot)->reset();
}

}  // namespace marlinde::sync
