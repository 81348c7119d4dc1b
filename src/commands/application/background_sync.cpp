/*
 * Runs a sync pass in the background, with at most one holder of the run slot at a time. Starting
 * checks the sign-in, claims the slot, announces the start status and hands a task to the
 * background runner. The task opens its own store, runs the pass, records the outcome, frees the
 * slot and announces the final status. Failures inside the task become an error status, as its
 * starter has already returned.
 */
#include "commands/application/background_sync.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>

#include "commands/application/sync_logging.hpp"
#include "commands/application/sync_pass.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "sync/sync_classification.hpp"
#include "sync/sync_log.hpp"

namespace marlinde::application {

// The sign-in is checked before the slot is claimed, so a signed-out start leaves the slot
// untouched.
Result<SyncRunStart> claim_signed_in_sync_run(LocalStore& store, SyncRunCell& slot) {
    TRY(check_signed_in(store));
    return try_start_sync_run(slot, store);
}

Result<SyncStatus> start_background_sync_pass(const BackgroundSync& background, LocalStore& store,
                                              std::string_view starter, std::string_view command) {
    auto start = TRY(claim_signed_in_sync_run(store, *background.slot));
    // A run already under way is no error: the caller gets its status, and nothing is announced or
    // started.
    if (!start.started) {
        sync::sync_info(fmt::format("Cloud Sync command {} ignored because a run is already active", starter));
        return std::move(start.status);
    }
    // Announced before the task is handed over, so the start status cannot arrive after the final
    // one.
    background.announce(start.status);
    // The task may outlive this call, so it owns copies of both strings and takes the guard along.
    // The caller's store is not captured.
    background.run_in_background([background, starter = std::string(starter), command = std::string(command),
                                  guard = SyncRunGuard(background.slot)]() mutable {
        finish_background_sync_pass(background, starter, command, std::move(guard));
    });
    return std::move(start.status);
}

void finish_background_sync_pass(const BackgroundSync& background, std::string_view starter, std::string_view command,
                                 SyncRunGuard guard) {
    sync::sync_info(fmt::format("Cloud Sync background command {} started", starter));
    SyncStatus final_status;
    auto own = background.open_store ? background.open_store() : Result<LocalStore>(Error("no store to open"));
    if (!own) {
        final_status = sync::fallback_error_sync_status("open Marlinde database: " + own.error().joined());
    } else {
        // An exception from the pass must not skip the release and the final announcement below.
        try {
            // Whose pass it is, so that a failure after a sign-out is not stored as the new account's state.
            auto state = load_sync_state(*own);
            auto sign_in = state ? current_sync_sign_in(*state) : std::nullopt;
            final_status = sync::record_sync_outcome(
                *own, sign_in, logged_sync_command(command, [&] { return background.pass(*own); }));
        } catch (const std::exception& error) {
            final_status = sync::fallback_error_sync_status(std::string("Cloud Sync pass failed: ") + error.what());
        }
    }
    // Free before the announcement: a view that asks for the status then reads the stored one.
    guard.release();
    background.announce(final_status);
    sync::sync_info(fmt::format("Cloud Sync background command {} finished state={}", starter, final_status.state));
}

Result<LocalStore> AutoSyncPassHost::open_store() {
    if (!background_.open_store) return Error("the desktop program has ended");
    return background_.open_store();
}

// Uses the same slot as commands started by hand, so an automatic pass gives way to a running one.
Result<SyncStatus> AutoSyncPassHost::start_sync_run(LocalStore& store) {
    return start_background_sync_pass(background_, store, "auto_sync", "sync_run_once");
}

}  // namespace marlinde::application
