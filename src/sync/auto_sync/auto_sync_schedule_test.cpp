/*
 * Checks the schedule's arithmetic and its reading of statuses with made-up times, without a
 * thread or a clock. The first two tests carry one schedule through a chain of outcomes and
 * triggers, so each expectation depends on the failure count left by the steps before it. The last
 * one puts a table of statuses through both the outcome and the skip decision, which have to
 * agree.
 */
#include "sync/auto_sync/auto_sync_schedule.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "sync/testing/sync_statuses.hpp"

namespace marlinde::sync {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;

// The waits that consecutive outcomes give, each applied when the previous run was due.
std::vector<AutoSyncDuration> waits_after(AutoSyncSchedule& schedule, AutoSyncDuration& now,
                                          const std::vector<AutoSyncOutcome>& outcomes) {
    std::vector<AutoSyncDuration> waits;
    for (auto outcome : outcomes) {
        schedule_next_auto_sync(schedule, outcome, now);
        waits.push_back(auto_sync_wait(schedule, now));
        // Needs a next run, so the outcomes passed in must not include Blocked, which leaves none.
        now = *schedule.next_run;
    }
    return waits;
}

TEST(AutoSyncScheduleTest, FailuresBackOffAndSuccessStartsTheListAgain) {
    AutoSyncSchedule schedule;
    AutoSyncDuration now = 15s;
    using O = AutoSyncOutcome;
    // Starting at 15 s, the six failures move the time to 25, 55, 115, 235, 535 and 835 s; the
    // sixth repeats the last step.
    EXPECT_EQ(waits_after(schedule, now, {O::Retry, O::Retry, O::Retry, O::Retry, O::Retry, O::Retry}),
              (std::vector<AutoSyncDuration>{10s, 30s, 60s, 120s, 300s, 300s}));
    // The count runs past the five steps of the list; only the index taken from it is held back.
    EXPECT_EQ(schedule.consecutive_failures, 6u);
    // Success resets the count to 0, so the failure after it waits 10 s again instead of 300 s.
    EXPECT_EQ(waits_after(schedule, now, {O::Success, O::Retry, O::Retry}),
              (std::vector<AutoSyncDuration>{300s, 10s, 30s}));

    schedule_next_auto_sync(schedule, O::Blocked, now);
    EXPECT_FALSE(schedule.next_run);
    EXPECT_EQ(schedule.consecutive_failures, 0u);
    EXPECT_EQ(auto_sync_wait(schedule, now), seconds(3600));
    // Blocked reset the count as well, so this failure is a first one.
    EXPECT_EQ(waits_after(schedule, now, {O::Retry}), (std::vector<AutoSyncDuration>{10s}));

    // The count never wraps.
    schedule.consecutive_failures = std::numeric_limits<std::uint64_t>::max();
    // Even at the maximum the index is held at the last step, 300 s.
    EXPECT_EQ(waits_after(schedule, now, {O::Retry}), (std::vector<AutoSyncDuration>{300s}));
    EXPECT_EQ(schedule.consecutive_failures, std::numeric_limits<std::uint64_t>::max());
}

TEST(AutoSyncScheduleTest, TriggersMoveTheRunButKeepTheFailureCount) {
    AutoSyncSchedule schedule;
    schedule_auto_sync_trigger(schedule, AutoSyncTrigger::Startup, 0s);
    EXPECT_EQ(schedule.next_run, seconds(15));

    // Four failures: the next run waits 120 s; a change brings it to 10 s after the change.
    AutoSyncDuration now = 15s;
    using O = AutoSyncOutcome;
    (void)waits_after(schedule, now, {O::Retry, O::Retry, O::Retry, O::Retry});
    // The four failures bring now to 235 s, the last of them at 115 s. The change comes 7 s into
    // that wait, at 122 s, and moves the run from 235 s to 132 s.
    AutoSyncDuration change = now - 120s + 7s;
    schedule_auto_sync_trigger(schedule, AutoSyncTrigger::LocalChange, change);
    EXPECT_EQ(schedule.next_run, change + 10s);
    // A burst of changes keeps moving it, later as well as sooner.
    schedule_auto_sync_trigger(schedule, AutoSyncTrigger::LocalChange, change + 4s);
    // The second change, at 126 s, moves the run from 132 s to 136 s: each change restarts the 10
    // s delay.
    EXPECT_EQ(schedule.next_run, change + 14s);
    EXPECT_FALSE(auto_sync_run_due(schedule, change + 14s - 1ns));
    EXPECT_TRUE(auto_sync_run_due(schedule, change + 14s));
    // At 142 s the run is 6 s overdue; the wait is zero, not negative.
    EXPECT_EQ(auto_sync_wait(schedule, change + 20s), AutoSyncDuration::zero());

    // The failure after the change takes the next step of the list.
    now = change + 14s;
    // The triggers left the count at 4, which selects the fifth step, 300 s.
    EXPECT_EQ(waits_after(schedule, now, {O::Retry}), (std::vector<AutoSyncDuration>{300s}));
}

TEST(AutoSyncScheduleTest, WhatAStatusMeans) {
    using O = AutoSyncOutcome;
    struct Case {
        SyncStatus status;
        std::optional<O> outcome;
        bool skipped;  // a due run that finds this status stored
    };
    // The differing letter case in the error rows shows that matching ignores it. The
    // ReAuth_Required row is also signed out and disabled, so it would be blocked without its
    // text; in the other error rows the message alone decides. A syncing status is the one with no
    // outcome that is still skipped.
    const std::vector<Case> cases{
        {testing::status_with("syncing", "Cloud Sync is syncing"), std::nullopt, true},
        {testing::status_with("synced"), O::Success, false},
        {testing::status_with("pending"), O::Retry, false},
        {testing::status_with("offline"), O::Retry, false},
        {testing::status_with("error", "Cloud Sync is temporarily unavailable. Automatic sync will retry."), O::Retry,
         false},
        {testing::status_with("error", "ReAuth_Required: Supabase Auth returned 400 Bad Request: x", false, false),
         O::Blocked, true},
        {testing::status_with("error", "REAUTH_REQUIRED: refresh refused"), O::Blocked, true},
        {testing::status_with("error", "Please SIGN IN again"), O::Blocked, true},
        {testing::status_with("error", "client upgrade required for sync payload version 7"), O::Blocked, true},
        {testing::status_with("error", "Cloud Sync token missing; sign in again"), O::Blocked, true},
        {testing::status_with("error", "Cloud Sync is not configured for this build or profile"), O::Blocked, true},
        {testing::status_with("signed_out", "", false, false), O::Blocked, true},
        {testing::status_with("synced", "", true, false), O::Blocked, true},
        {testing::status_with("paused"), O::Blocked, true},
    };
    for (const auto& c : cases) {
        // The streamed state and message identify the failing row.
        EXPECT_EQ(auto_sync_outcome_for_status(c.status), c.outcome) << c.status.state << " " << c.status.message;
        EXPECT_EQ(auto_sync_skips_run(c.status), c.skipped) << c.status.state << " " << c.status.message;
    }
}

}  // namespace
}  // namespace marlinde::sync
