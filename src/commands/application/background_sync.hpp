#pragma once
// Cloud Sync passes in the background of the desktop program, one at a time
// through the run slot: the sign-in check and the claim of the slot in the
// caller's thread, the pass on the program's blocking pool with a store of
// its own, its final status announced after the slot is free again. The sync
// commands and the automatic sync thread start their passes here.
#include <functional>
#include <string_view>

#include "commands/application/sync_run_slot.hpp"
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "sync/auto_sync/auto_sync_loop.hpp"

namespace marlinde::application {

// One pass on a store whose sign-in was checked: run_cloud_sync_pass in the program.
using SyncPass = std::function<Result<SyncStatus>(LocalStore& store)>;

// What a background pass needs of the program.
struct BackgroundSync {
    SharedSyncRunState slot;
    SyncPass pass;
    // A connection of the pass's own to the program's database.
    std::function<Result<LocalStore>()> open_store;
    // Announces a status (the sync-status-changed event).
    std::function<void(const SyncStatus&)> announce;
    // Hands work to the program's blocking pool.
    std::function<void(std::move_only_function<void()>)> run_in_background;
};

// check_signed_in, then try_start_sync_run.
Result<SyncRunStart> claim_signed_in_sync_run(LocalStore& store, SyncRunCell& slot);

// Starts a pass for `starter` (a command, or "auto_sync"), logged as the
// command `command`: a slot already held answers its status and starts
// nothing; otherwise the "syncing" status is announced, the pass handed to
// the background, and that status answered. `store` serves only the sign-in
// check and the "syncing" status; the pass opens its own.
Result<SyncStatus> start_background_sync_pass(const BackgroundSync& background, LocalStore& store,
                                              std::string_view starter, std::string_view command);

// The background half of a pass whose slot `guard` holds: the pass on a store
// of its own, its outcome recorded, the slot freed, the final status announced.
void finish_background_sync_pass(const BackgroundSync& background, std::string_view starter, std::string_view command,
                                 SyncRunGuard guard);

// The automatic sync thread's view of the program: a store of its own for
// each due run, and passes started as "auto_sync" (logged as "sync_run_once")
// through the run slot shared with the sync commands.
class AutoSyncPassHost final : public sync::AutoSyncHost {
public:
    explicit AutoSyncPassHost(BackgroundSync background) : background_(std::move(background)) {}
    Result<LocalStore> open_store() override;
    Result<SyncStatus> start_sync_run(LocalStore& store) override;

private:
    BackgroundSync background_;
};

}  // namespace marlinde::application
