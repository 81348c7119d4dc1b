/*
 * Drives the automatic sync loop with scripted messages and a fake clock, so hours of schedule
 * pass in simulated time. The fixture is itself the host: it opens the temporary store and,
 * instead of running a pass, records the start time and answers a syncing status. Final statuses
 * therefore come from the script, at times that must fit the expected starts. The tests compare
 * start times, the waits the loop asked for and its log messages; the last one uses a real thread
 * and channel instead.
 */
#include "sync/auto_sync/auto_sync_loop.hpp"

#include <gtest/gtest.h>

#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync/sync_status.hpp"
#include "core/testing/log_capture.hpp"
#include "core/testing/sync_sign_in.hpp"
#include "core/testing/sync_test_fixture.hpp"
#include "sync/testing/scripted_auto_sync_inbox.hpp"
#include "sync/testing/sync_statuses.hpp"

namespace marlinde::sync {
namespace {

using namespace std::chrono_literals;
using marlinde::testing::LogRecord;

class AutoSyncLoopTest : public marlinde::testing::SyncStoreTest, public AutoSyncHost {
protected:
    Result<LocalStore> open_store() override {
        // Counted before the refusal, so failed attempts show in the number too.
        ++opens;
        // The inner error is the cause; the loop's warning joins both as "open sqlite database:
        // disk I/O error".
        if (open_refusal) return Error(*open_refusal, Error("disk I/O error"));
        return open_local_store_at(tmp_ / "marlinde.sqlite");
    }
    Result<SyncStatus> start_sync_run(LocalStore& store) override {
        // Reads the fixture's clock, so a loop run with a clock of its own leaves no meaningful
        // time here. Recorded before the refusal, so refused starts are listed as well.
        started_at.push_back(clock.now);
        if (runner_refusal) return Error(*runner_refusal);
        return syncing_sync_status(store);
    }

    // A failed ASSERT returns from this helper only; the calling test goes on.
    void sign_in_and_enable() {
        ASSERT_TRUE(set_sync_account(store_, SyncAccount{"global", "user_1", std::nullopt}));
        ASSERT_TRUE(enable_sync_session(store_, marlinde::testing::stored_sign_in(store_), "vault_1", "device_1"));
    }

    void run() { run_auto_sync_loop(*this, inbox, clock); }

    // Keeps only the records of the loop's own log target, so that lines logged by the store or
    // other code can't disturb the exact counts and texts compared.
    std::vector<std::string> messages(LogLevel level) const {
        std::vector<std::string> out;
        for (const auto& record : logs.at(level))
            if (record.target == "marlinde_desktop::auto_sync") out.push_back(record.message);
        return out;
    }

    marlinde::testing::LogCapture logs;
    testing::FakeMonotonicClock clock;
    // Built from the clock, so it must stay declared after it: members are initialised in
    // declaration order.
    testing::ScriptedAutoSyncInbox inbox{clock};
    std::vector<AutoSyncDuration> started_at;
    // When set, the text with which open_store or start_sync_run fails.
    std::optional<std::string> open_refusal, runner_refusal;
    int opens = 0;
};

TEST_F(AutoSyncLoopTest, HandsDueRunsOnAndSchedulesFromTheirFinalStatus) {
    sign_in_and_enable();
    inbox.at(0s, AutoSyncTrigger::Startup);
    // The pass started at 15 s announces itself, then ends offline: retried 10 s later.
    inbox.at(15s + 100ms, testing::status_with("syncing", "Cloud Sync is syncing"));
    inbox.at(20s, testing::status_with("offline"));
    // The retry at 30 s ends with an error only the user can clear: nothing more is scheduled.
    inbox.at(31s, testing::status_with("error", "Reauth_Required: Supabase Auth returned 400 Bad Request: x"));
    // A local change much later still runs 10 s after the change, not at once.
    inbox.at(5000s, AutoSyncTrigger::LocalChange);
    inbox.at(5011s, testing::status_with("synced"));
    inbox.close_at(5100s);
    run();

    // 15 s is the start-up delay, 30 s the offline end at 20 s plus the first back-off step of 10
    // s, and 5010 s the change at 5000 s plus its own delay of 10 s.
    EXPECT_EQ(started_at, (std::vector<AutoSyncDuration>{15s, 30s, 5010s}));
    using Wait = std::optional<AutoSyncDuration>;
    // The last row begins with a repeated idle wait: the one begun at 31 s runs out at 3631 s, and
    // the next is cut short by the change at 5000 s. Then come 10 s to the run, the idle wait once
    // it is handed on, and 300 s after the synced status at 5011 s.
    EXPECT_EQ(inbox.waits, (std::vector<Wait>{3600s, 15s,         // start-up, then its delay
                                              3600s, 3600s,       // handed on: nothing until its end
                                              10s, 3600s, 3600s,  // the retry, handed on again
                                              3600s, 10s, 3600s, 300s}));
    EXPECT_TRUE(messages(LogLevel::Warn).empty());
}

TEST_F(AutoSyncLoopTest, SkipsRunsWhileSignedOutAndLooksAgainLater) {
    inbox.at(0s, AutoSyncTrigger::Startup);
    // A skipped run is put off by the 300 s interval, so the looks come at 15 s and 315 s; the
    // next would be at 615 s, after the close.
    inbox.close_at(400s);
    run();
    EXPECT_TRUE(started_at.empty());
    EXPECT_EQ(opens, 2);  // at 15 s and at 315 s
    EXPECT_EQ(
        messages(LogLevel::Debug),
        std::vector<std::string>(2, "Cloud Sync automatic run skipped state=signed_out signed_in=false enabled=false"));

    // A signed-out status event clears the schedule altogether.
    testing::FakeMonotonicClock later_clock;
    testing::ScriptedAutoSyncInbox later(later_clock);
    later.at(0s, AutoSyncTrigger::Startup);
    // Arrives before the start-up run is due at 15 s, so the store is not opened again and the
    // count stays at 2.
    later.at(5s, testing::status_with("signed_out", "", false, false));
    later.close_at(5000s);
    run_auto_sync_loop(*this, later, later_clock);
    EXPECT_EQ(later.waits.back(), std::optional<AutoSyncDuration>(3600s));
    EXPECT_EQ(opens, 2);
}

TEST_F(AutoSyncLoopTest, PausedAndBlockedStoresAreNotRun) {
    sign_in_and_enable();
    for (bool paused : {true, false}) {
        if (paused)
            ASSERT_TRUE(set_sync_paused(store_, true));
        else
            ASSERT_TRUE(set_sync_state_message(store_, "error", "reauth_required: refused"));
        // Each round needs a fresh clock and inbox, as its times start from zero. The change is
        // due at 10 s, is skipped and would be looked at again at 310 s, after the close: one
        // debug line per round.
        testing::FakeMonotonicClock own_clock;
        testing::ScriptedAutoSyncInbox own(own_clock);
        own.at(0s, AutoSyncTrigger::LocalChange);
        own.close_at(100s);
        run_auto_sync_loop(*this, own, own_clock);
        // Lifts the pause so that the second round is held back by the error alone.
        ASSERT_TRUE(set_sync_paused(store_, false));
    }
    EXPECT_TRUE(started_at.empty());
    EXPECT_EQ(messages(LogLevel::Debug).size(), 2u);
}

TEST_F(AutoSyncLoopTest, FailuresBeforeTheRunAreLoggedAndScheduled) {
    sign_in_and_enable();
    // The runner refuses: logged, and nothing is scheduled until the next trigger.
    runner_refusal = "sign in before running Cloud Sync";
    inbox.at(0s, AutoSyncTrigger::Startup);
    inbox.at(1000s, AutoSyncTrigger::LocalChange);
    // The change at 1000 s is due at 1010 s; closing before that keeps a second refusal out of the
    // warnings.
    inbox.close_at(1005s);
    run();
    // Index 2 is the wait right after the refusal; the idle wait and the 15 s delay come before
    // it.
    EXPECT_EQ(inbox.waits.at(2), std::optional<AutoSyncDuration>(3600s));
    EXPECT_EQ(messages(LogLevel::Warn),
              std::vector<std::string>{
                  "Cloud Sync automatic run did not start elapsed_ms=15000 error=sign in before running Cloud Sync"});

    // A store that cannot be opened backs off like a failed pass.
    open_refusal = "open sqlite database";
    testing::FakeMonotonicClock own_clock;
    testing::ScriptedAutoSyncInbox own(own_clock);
    own.at(0s, AutoSyncTrigger::LocalChange);
    own.close_at(55s);
    run_auto_sync_loop(*this, own, own_clock);
    using Wait = std::optional<AutoSyncDuration>;
    // The change is due at 10 s; the opens that fail at 10, 20 and 50 s are followed by waits of
    // 10, 30 and 60 s, the last cut short at 55 s.
    EXPECT_EQ(own.waits, (std::vector<Wait>{3600s, 10s, 10s, 30s, 60s}));
    EXPECT_EQ(messages(LogLevel::Warn).back(),
              "Cloud Sync automatic run skipped because local store could not open error=open sqlite database: disk "
              "I/O error");
}

TEST_F(AutoSyncLoopTest, ThreadEndsWhenEveryListenerIsGone) {
    auto channel = AutoSyncChannel::make();
    // Needed only because start_sync_run is pure virtual: the change sent below is due after 10 s
    // of real time, by when the senders should be long gone.
    struct Host final : AutoSyncHost {
        Result<SyncStatus> start_sync_run(LocalStore&) override { return Error("unused"); }
    };
    // The lambda is mutable so that its body can move the receiver out of the capture.
    std::thread thread([receiver = std::move(channel.receiver)]() mutable {
        run_auto_sync_loop(std::make_shared<Host>(), std::move(receiver));
    });
    AutoSyncSender items_listener = channel.sender;
    // Moved, not copied: a live sender left behind in channel would keep it open, and the join
    // below would hang.
    AutoSyncSender status_listener = std::move(channel.sender);
    notify_auto_sync_local_change(items_listener, "{\"id\":\"item_1\"}");
    forward_sync_status_to_auto_sync(status_listener, "not a status");
    // Assigning over a sender must release the one it held, or the channel would never close.
    items_listener = AutoSyncSender(status_listener);
    { AutoSyncSender dropped = std::move(items_listener); }
    { AutoSyncSender dropped = std::move(status_listener); }
    thread.join();  // returns only because the channel closed
}

}  // namespace
}  // namespace marlinde::sync
