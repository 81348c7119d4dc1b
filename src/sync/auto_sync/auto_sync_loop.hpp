#pragma once
// The automatic sync thread: one long-lived loop that waits on its channel
// (at most until the next run is due), turns triggers and forwarded statuses
// into a schedule, and hands a due run to the desktop program's background
// runner. It never runs a pass itself; the pass's final status comes back
// through the channel. It returns when the channel is closed.
#include <memory>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "sync/auto_sync/auto_sync_channel.hpp"
#include "sync/auto_sync/auto_sync_schedule.hpp"

namespace marlinde::sync {

// What the thread needs of the desktop program.
class AutoSyncHost {
public:
    virtual ~AutoSyncHost() = default;
    // A store connection of the thread's own for one due run; by default this
    // process's database (open_local_store).
    virtual Result<LocalStore> open_store();
    // Starts a pass as the "auto_sync" command on the blocking pool, through
    // the run slot shared with the sync commands. The status it answers (the
    // "syncing" one, or that of a run already in progress) schedules nothing;
    // an error is the runner's refusal.
    virtual Result<SyncStatus> start_sync_run(LocalStore& store) = 0;
};

// Time since the thread started, on a monotonic clock.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual AutoSyncDuration elapsed() = 0;
};

// The steady clock, counted from construction.
class SteadyMonotonicClock final : public MonotonicClock {
public:
    SteadyMonotonicClock();
    AutoSyncDuration elapsed() override;

private:
    std::chrono::steady_clock::time_point start_;
};

void run_auto_sync_loop(AutoSyncHost& host, AutoSyncInbox& inbox, MonotonicClock& clock);
// The thread's body in the desktop program: the steady clock from now.
void run_auto_sync_loop(std::shared_ptr<AutoSyncHost> host, AutoSyncReceiver receiver);

}  // namespace marlinde::sync
