/*
 * Runs one Cloud Sync pass away from the calling thread and reports it with two events: a first
 * status once the run slot is claimed, and a final one when the pass ends. A start goes through
 * the sign-in check, the claim, the first event and then the pool job, which carries the claim
 * with it as a guard. The job opens its own store and turns a failed open or a thrown
 * std::exception into an error status. The automatic host enters by the same function, so its
 * passes compete for the slot it is given.
 */
#include "desktop_commands/sync_background.hpp"

#include <fmt/format.h>

#include "commands/application/sync_logging.hpp"
#include "commands/application/sync_steps.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "sync/sync_classification.hpp"

namespace marlinde::desktop {
namespace {

void sync_log(LogLevel level, const std::string& message) { log_message(level, kSyncLogTarget, message); }

}  // namespace

SyncCommandStep sync_pass_step(std::string_view command_name) {
    // The name is copied because the step can run long after the caller's string_view has ended.
    return [name = std::string(command_name)](LocalStore& store) -> Result<SyncStatus> {
        app::log_sync_command_started(name);
        auto status = app::run_cloud_sync_now(store);
        if (!status) {
            app::log_sync_command_failed(name, status.error().message());
            return status;
        }
        app::log_sync_command_succeeded(name, *status);
        return status;
    };
}

Result<app::SyncRunStart> start_signed_in_sync_run(LocalStore& store, app::SyncRunCell& slot) {
    auto state = load_sync_state(store);
    if (!state) return Error(state.error().message());
    if (!state->signed_in) return Error("sign in before running Cloud Sync");
    return app::try_start_sync_run(slot, store);
}

Result<SyncStatus> run_sync_command_in_background(const std::shared_ptr<DesktopApp>& app, LocalStore& store,
                                                  const app::SharedSyncRunState& slot, std::string_view name,
                                                  SyncCommandStep step) {
    auto start = TRY(start_signed_in_sync_run(store, *slot));
    if (!start.started) {
        sync_log(LogLevel::Info, fmt::format("Cloud Sync command {} ignored because a run is already active", name));
        return std::move(start.status);
    }
    // Emitted before the job is submitted, so that the "syncing" event cannot arrive after the
    // final one of a very short pass.
    emit_sync_status_changed(app->events(), start.status);
    app->pool().submit(
        [app, name = std::string(name), step = std::move(step), guard = app::SyncRunGuard(slot)]() mutable {
            run_sync_command_blocking(app, name, step, std::move(guard));
        });
    return std::move(start.status);
}

void run_sync_command_blocking(const std::shared_ptr<DesktopApp>& app, std::string_view name,
                               const SyncCommandStep& step, app::SyncRunGuard guard) {
    sync_log(LogLevel::Info, fmt::format("Cloud Sync background command {} started", name));
    SyncStatus final_status;
    {
        // An unset open_store becomes an ordinary error result, so this case also reaches the
        // release and the final event below.
        auto own =
            app->settings().open_store ? app->settings().open_store() : Result<LocalStore>(Error("no store to open"));
        if (!own) {
            final_status = sync::fallback_error_sync_status("open Marlinde database: " + own.error().joined());
        } else {
            // Catching here lets a pass that throws still reach the final event; otherwise views
            // would be left with the "syncing" status already sent.
            try {
                final_status = sync::run_sync_and_classify(*own, step);
            } catch (const std::exception& error) {
                final_status = sync::fallback_error_sync_status(std::string("Cloud Sync pass failed: ") + error.what());
            }
        }
        // Free before the announcement: a view that asks for the status then reads the stored one.
        guard.release();
        emit_sync_status_changed(app->events(), final_status);
        sync_log(LogLevel::Info,
                 fmt::format("Cloud Sync background command {} finished state={}", name, final_status.state));
    }
}

Result<LocalStore> DesktopAutoSyncHost::open_store() {
    // The host holds only a weak reference, so it does not keep the program alive; the lock does
    // so for the length of this call.
    auto app = app_.lock();
    if (!app || !app->settings().open_store) return Error("the desktop program has ended");
    return app->settings().open_store();
}

Result<SyncStatus> DesktopAutoSyncHost::start_sync_run(LocalStore& store) {
    auto app = app_.lock();
    if (!app || !app->state().app) return Error("the desktop program has ended");
    // Two names are in play: "auto_sync" appears in the background log lines, "sync_run_once" in
    // those of the step itself.
    return run_sync_command_in_background(app, store, app->state().app->sync_run_state, "auto_sync",
                                          sync_pass_step("sync_run_once"));
}

}  // namespace marlinde::desktop
