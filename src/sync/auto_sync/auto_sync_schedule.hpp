#pragma once
// The automatic sync's decisions as a pure state machine over times measured
// from the thread's start: when the next pass is due after start-up, a local
// change, a pass that ended well and passes that failed, and when to stop
// until something new happens.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/records/sync_records.hpp"

namespace marlinde::sync {

// Whole seconds and nanoseconds since the thread started; exact arithmetic.
using AutoSyncDuration = std::chrono::nanoseconds;

enum class AutoSyncTrigger { Startup, LocalChange };
enum class AutoSyncOutcome { Success, Retry, Blocked };

struct AutoSyncSchedule {
    std::vector<AutoSyncDuration> backoff{std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(60),
                                          std::chrono::seconds(120), std::chrono::seconds(300)};
    AutoSyncDuration startup_delay = std::chrono::seconds(15);
    AutoSyncDuration local_change_delay = std::chrono::seconds(10);
    AutoSyncDuration periodic_interval = std::chrono::seconds(300);
    std::optional<AutoSyncDuration> next_run;  // nothing scheduled when absent
    std::uint64_t consecutive_failures = 0;    // held at its maximum, never wraps
};

// How long the thread waits while nothing is scheduled.
inline constexpr AutoSyncDuration kAutoSyncIdleWait = std::chrono::seconds(3600);

// A trigger moves the next run to `now` + its delay, sooner or later; the failure count stays.
void schedule_auto_sync_trigger(AutoSyncSchedule& schedule, AutoSyncTrigger trigger, AutoSyncDuration now);
// Success: the periodic interval; Retry: the next back-off step; Blocked: nothing.
void schedule_next_auto_sync(AutoSyncSchedule& schedule, AutoSyncOutcome outcome, AutoSyncDuration now);

// The time left until the next run (zero once it is past), or the idle wait.
AutoSyncDuration auto_sync_wait(const AutoSyncSchedule& schedule, AutoSyncDuration now);
bool auto_sync_run_due(const AutoSyncSchedule& schedule, AutoSyncDuration now);

// What the final status of a pass means for the schedule; nothing for the
// "syncing" status that a pass emits when it starts.
std::optional<AutoSyncOutcome> auto_sync_outcome_for_status(const SyncStatus& status);
// A due run is skipped (and looked at again later) while the stored status
// is signed out, disabled, paused, syncing, or an error only the user can clear.
bool auto_sync_skips_run(const SyncStatus& status);

// True when the message names an error that only the user can clear.
bool is_blocking_sync_error(std::string_view message);

}  // namespace marlinde::sync
