#pragma once
// Cloud Sync passes in the desktop program: the sign-in check and the claim
// of the run slot in the caller's thread, the pass itself on the blocking
// pool with a store of its own, its final status announced after the slot
// is free again. The sync commands and the automatic sync thread start their
// passes here.
#include <functional>
#include <memory>
#include <string_view>

#include "commands/application/sync_run_slot.hpp"
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "desktop_commands/dispatch/desktop_app.hpp"
#include "sync/auto_sync/auto_sync_loop.hpp"

namespace marlinde::desktop {

// One pass on a store: a command step such as sync_run_once_step().
using SyncCommandStep = std::function<Result<SyncStatus>(LocalStore& store)>;

// The step of `sync_enable` and `sync_run_once` (and of the automatic
// passes, which log "sync_run_once" here): logs its start, its failure or
// its success around one Cloud Sync pass.
SyncCommandStep sync_pass_step(std::string_view command_name);

// "sign in before running Cloud Sync" unless signed in; then try_start_sync_run.
Result<app::SyncRunStart> start_signed_in_sync_run(LocalStore& store, app::SyncRunCell& slot);

// Starts a pass: the "syncing" status is emitted, the pass handed to the
// blocking pool, and that status answered. A slot already held answers its
// status and starts nothing. `store` serves only the sign-in check and the
// "syncing" status; the pass opens its own.
Result<SyncStatus> run_sync_command_in_background(const std::shared_ptr<DesktopApp>& app, LocalStore& store,
                                                  const app::SharedSyncRunState& slot, std::string_view name,
                                                  SyncCommandStep step);

// The background work of one pass, on a blocking-pool thread.
void run_sync_command_blocking(const std::shared_ptr<DesktopApp>& app, std::string_view name,
                               const SyncCommandStep& step, app::SyncRunGuard guard);

// What the automatic sync thread needs of the program: its own store
// connection (DesktopSettings::open_store) and passes started as "auto_sync"
// through the run slot of AppState, so that the commands see them.
class DesktopAutoSyncHost final : public sync::AutoSyncHost {
public:
    explicit DesktopAutoSyncHost(std::weak_ptr<DesktopApp> app) : app_(std::move(app)) {}
    Result<LocalStore> open_store() override;
    Result<SyncStatus> start_sync_run(LocalStore& store) override;

private:
    std::weak_ptr<DesktopApp> app_;
};

}  // namespace marlinde::desktop
