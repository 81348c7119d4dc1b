/*
 * Works out when the next automatic pass is due from times the caller passes in; it reads no clock
 * and keeps its state in the caller's AutoSyncSchedule. A pass's status becomes an outcome, the
 * outcome sets next_run, and the wait and due checks read it. Taking a due run does not clear
 * next_run here, so the caller must reschedule or clear it, or the run stays due.
 */
#include "sync/auto_sync/auto_sync_schedule.hpp"

#include <algorithm>
#include <limits>

#include "sync/sync_classification.hpp"

namespace marlinde::sync {

void schedule_auto_sync_trigger(AutoSyncSchedule& schedule, AutoSyncTrigger trigger, AutoSyncDuration now) {
    schedule.next_run =
        now + (trigger == AutoSyncTrigger::Startup ? schedule.startup_delay : schedule.local_change_delay);
}

void schedule_next_auto_sync(AutoSyncSchedule& schedule, AutoSyncOutcome outcome, AutoSyncDuration now) {
    switch (outcome) {
        case AutoSyncOutcome::Success:
            schedule.consecutive_failures = 0;
            schedule.next_run = now + schedule.periodic_interval;
            return;
        case AutoSyncOutcome::Retry: {
            AutoSyncDuration wait = schedule.periodic_interval;
            // Guards the size() - 1 below, which would wrap around for an empty list.
            if (!schedule.backoff.empty()) {
                auto last = static_cast<std::uint64_t>(schedule.backoff.size() - 1);
                // The failure count is the index, held at the last step: with the default list the
                // first failure waits 10 s, the fifth and later ones 300 s.
                wait = schedule.backoff[static_cast<std::size_t>(std::min(schedule.consecutive_failures, last))];
            }
            if (schedule.consecutive_failures < std::numeric_limits<std::uint64_t>::max())
                ++schedule.consecutive_failures;
            schedule.next_run = now + wait;
            return;
        }
        case AutoSyncOutcome::Blocked:
            schedule.consecutive_failures = 0;
            schedule.next_run.reset();
            return;
    }
}

AutoSyncDuration auto_sync_wait(const AutoSyncSchedule& schedule, AutoSyncDuration now) {
    if (!schedule.next_run) return kAutoSyncIdleWait;
    return std::max(*schedule.next_run - now, AutoSyncDuration::zero());
}

bool auto_sync_run_due(const AutoSyncSchedule& schedule, AutoSyncDuration now) {
    return schedule.next_run && now >= *schedule.next_run;
}

std::optional<AutoSyncOutcome> auto_sync_outcome_for_status(const SyncStatus& status) {
    if (status.state == "syncing") return std::nullopt;
    // Tested before the error text, so a signed-out or disabled store is blocked whatever its
    // message says.
    if (!(status.signed_in && status.enabled) || status.state == "paused") return AutoSyncOutcome::Blocked;
    if (status.state == "offline" || status.state == "pending") return AutoSyncOutcome::Retry;
    if (status.state == "error")
        return is_blocking_sync_error(status.message) ? AutoSyncOutcome::Blocked : AutoSyncOutcome::Retry;
    // A state not named above also counts as success.
    return AutoSyncOutcome::Success;
}

// True just where the outcome above would be Blocked or absent; offline and pending stores still
// run.
bool auto_sync_skips_run(const SyncStatus& status) {
    return !(status.signed_in && status.enabled) || status.state == "paused" || status.state == "syncing" ||
           (status.state == "error" && is_blocking_sync_error(status.message));
}

bool is_blocking_sync_error(std::string_view message) { return is_blocking_sync_error_text(message); }

}  // namespace marlinde::sync
