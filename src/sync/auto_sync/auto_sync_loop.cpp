/*
 * Waits on the inbox for a message or the schedule's next run, and keeps the schedule up to date.
 * Triggers and statuses from the inbox can move the next run; a wait that times out starts one if
 * it is due. A run that was handed on reports back only through a status message, so nothing here
 * waits for it to finish. The loop ends when the channel closes.
 */
#include "sync/auto_sync/auto_sync_loop.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/sync/sync_status.hpp"

namespace marlinde::sync {
namespace {

// Looks at the stored status and hands the run on; the outcome to schedule,
// or nothing when a run was handed on (its final status will say).
std::optional<AutoSyncOutcome> run_due(AutoSyncHost& host, MonotonicClock& clock) {
    auto store = host.open_store();
    if (!store) {
        log_message(
            LogLevel::Warn, kAutoSyncLogTarget,
            "Cloud Sync automatic run skipped because local store could not open error=" + store.error().joined());
        return AutoSyncOutcome::Retry;
    }
    auto status = get_sync_status(*store);
    if (!status) {
        log_message(LogLevel::Warn, kAutoSyncLogTarget,
                    "Cloud Sync automatic run skipped because status could not load error=" + status.error().joined());
        return AutoSyncOutcome::Retry;
    }
    if (auto_sync_skips_run(*status)) {
        log_message(LogLevel::Debug, kAutoSyncLogTarget,
                    fmt::format("Cloud Sync automatic run skipped state={} signed_in={} enabled={}", status->state,
                                status->signed_in, status->enabled));
        // A skip is reported as a success, which keeps it apart from the Retry and Blocked
        // failures.
        return AutoSyncOutcome::Success;
    }
    auto started = host.start_sync_run(*store);
    if (!started) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.elapsed()).count();
        log_message(LogLevel::Warn, kAutoSyncLogTarget,
                    fmt::format("Cloud Sync automatic run did not start elapsed_ms={} error={}", elapsed,
                                started.error().joined()));
        return AutoSyncOutcome::Blocked;
    }
    return std::nullopt;
}

}  // namespace

Result<LocalStore> AutoSyncHost::open_store() { return open_local_store(); }

SteadyMonotonicClock::SteadyMonotonicClock() : start_(std::chrono::steady_clock::now()) {}

// Measured from construction on a steady clock, so a change of the system time doesn't move a
// scheduled run.
AutoSyncDuration SteadyMonotonicClock::elapsed() { return std::chrono::steady_clock::now() - start_; }

void run_auto_sync_loop(AutoSyncHost& host, AutoSyncInbox& inbox, MonotonicClock& clock) {
    AutoSyncSchedule schedule;
    while (true) {
        // Worked out anew each turn, because the message or run handled last may have changed the
        // schedule.
        auto received = inbox.receive_for(auto_sync_wait(schedule, clock.elapsed()));
        switch (received.kind) {
            case AutoSyncReceived::Kind::Closed: return;
            case AutoSyncReceived::Kind::Message:
                // Read when the message arrived, not before the wait: a change
                // after a long wait still runs its delay later.
                if (const auto* trigger = std::get_if<AutoSyncTrigger>(&*received.message)) {
                    schedule_auto_sync_trigger(schedule, *trigger, clock.elapsed());
                } else if (auto outcome = auto_sync_outcome_for_status(std::get<SyncStatus>(*received.message))) {
                    schedule_next_auto_sync(schedule, *outcome, clock.elapsed());
                }
                break;
            case AutoSyncReceived::Kind::TimedOut:
                if (!auto_sync_run_due(schedule, clock.elapsed())) break;
                // Cleared before the attempt, so a run that is handed on leaves no time set until
                // a later message sets one.
                schedule.next_run.reset();
                // The clock is read again after the attempt, so time spent opening the store isn't
                // taken off the next delay.
                if (auto outcome = run_due(host, clock)) schedule_next_auto_sync(schedule, *outcome, clock.elapsed());
                break;
        }
    }
}

// Holds a share of the host and owns the receiver, so both last as long as the loop; once it
// returns, the receiver's end makes further sends fail.
void run_auto_sync_loop(std::shared_ptr<AutoSyncHost> host, AutoSyncReceiver receiver) {
    SteadyMonotonicClock clock;
    run_auto_sync_loop(*host, receiver, clock);
}

}  // namespace marlinde::sync
