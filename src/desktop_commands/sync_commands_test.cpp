// The Cloud Sync commands and the run slot, with passes that the test holds.
#include <gtest/gtest.h>

#include <condition_variable>
#include <latch>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/application/background_sync.hpp"
#include "commands/application/sync_run_slot.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/testing/eventually.hpp"
#include "core/testing/log_capture.hpp"
#include "core/testing/sync_sign_in.hpp"
#include "desktop_commands/testing/backend_test.hpp"
#include "desktop_commands/testing/command_harness.hpp"
#include "sync/token_store/session.hpp"
#include "sync/token_store/token_store.hpp"
#include "sync_backend/test_backend.hpp"

namespace marlinde::desktop_commands {
namespace {

using nlohmann::json;
using testing::CommandHarness;

// A pass step that waits until the test lets it finish.
class HeldPass {
public:
    application::SyncPass step() {
        // The step keeps a bare pointer to this object, so the HeldPass must outlive the pass. The
        // tests therefore wait for the pass to end, or join its thread, before they return.
        return [this](LocalStore& store) -> Result<SyncStatus> {
            {
                std::unique_lock lock(mutex_);
                running_ = true;
                changed_.notify_all();
                // Waiting gives up the mutex, which is what lets release() get in. If release()
                // came first, released_ is already true and the step goes on without blocking.
                changed_.wait(lock, [this] { return released_; });
            }
            // Thrown after the lock's scope has closed. fail_ is read without the lock, which
            // relies on release() being called once: it sets fail_ before released_ under the same
            // mutex.
            if (fail_) throw std::runtime_error("pass crashed");
            // The 7 is the server sequence that the first test looks for as lastPulledServerSeq in
            // the final status.
            return record_sync_success(store, marlinde::testing::stored_sign_in(store), 7);
        };
    }
    // Returns at once if the step has already started. The flags are never reset, so one HeldPass
    // can hold back only one pass.
    void wait_running() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return running_; });
    }
    void release(bool fail = false) {
        std::lock_guard lock(mutex_);
        fail_ = fail;
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool released_ = false;
    bool fail_ = false;
};

// The program's background passes with the held pass in place of the real one.
application::BackgroundSync held_background_sync(CommandHarness& harness, HeldPass& pass) {
    auto background = background_sync(harness.app, harness.state->sync_run_state);
    // Just the pass is swapped; the slot and the program stay the harness's own, so events and
    // slot state can be checked there.
    background.pass = pass.step();
    return background;
}

// The account is stored first because the session call below takes its sign-in from the same
// store. A failed ASSERT leaves this helper only, not the test that called it.
void sign_in(CommandHarness& harness) {
    ASSERT_TRUE(set_sync_account(*harness.store, SyncAccount{"global", "user_1", "a@example.test"}));
    ASSERT_TRUE(
        enable_sync_session(*harness.store, marlinde::testing::stored_sign_in(*harness.store), "vault_1", "device_1"));
}

std::size_t count_events(CommandHarness& harness, std::string_view name) {
    std::size_t count = 0;
    for (const auto& event : harness.web_views->events()) count += event.name == name;
    return count;
}

// A pass adds two events, one at its start and one at its end, so the count is odd between them
// and even afterwards. Zero is even too, so call this only after a pass has been started.
void wait_until_idle(CommandHarness& harness) {
    EXPECT_TRUE(
        marlinde::testing::eventually([&] { return !application::current_sync_run_status(*harness.state->sync_run_state); }));
    // The final event follows the release.
    EXPECT_TRUE(marlinde::testing::eventually(
        [&] { return count_events(harness, "marlinde://sync-status-changed") % 2 == 0; }));
}

// The held pass keeps the slot occupied for as long as the test needs, so the answers in the
// middle part do not depend on timing.
TEST(SyncRunSlotTest, WhileAPassRunsCommandsGetItsStatusAndAnImportIsRefused) {
    CommandHarness harness;
    sign_in(harness);
    HeldPass pass;
    marlinde::testing::LogCapture logs;
    auto started = application::start_background_sync_pass(held_background_sync(harness, pass), *harness.store, "auto_sync",
                                                   "sync_run_once");
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_EQ(started->state, "syncing");
    EXPECT_EQ(started->message, "Cloud Sync is syncing");
    pass.wait_running();
    ASSERT_EQ(count_events(harness, "marlinde://sync-status-changed"), 1u);

    // A second start is not a failure: it is answered with the status of the run that holds the
    // slot. The sync_status call below must give the identical answer, since it looks at the slot
    // before the store.
    auto again = harness.call("sync_run_once");
    ASSERT_TRUE(again.ok) << again.text;
    EXPECT_EQ(json::parse(again.text)["message"], "Cloud Sync is syncing");
    EXPECT_EQ(harness.call("sync_status"), again);
    // The backup path does not exist, so getting this message shows that the slot is checked
    // before a missing file is reported.
    EXPECT_EQ(harness.call("import_backup", R"({"inputPath":"/nonexistent.zip","confirmReplace":true})"),
              CommandAnswer::failure("wait for the current Cloud Sync run to finish before importing a backup "
                                     "(Cloud Sync is syncing)"));
    EXPECT_EQ(count_events(harness, "marlinde://sync-status-changed"), 1u) << "nothing emitted while refused";
    bool ignored = false;
    for (const auto& record : logs.at(LogLevel::Info))
        ignored |= record.message == "Cloud Sync command sync_run_once ignored because a run is already active";
    EXPECT_TRUE(ignored);

    pass.release();
    wait_until_idle(harness);
    auto events = harness.web_views->events();
    ASSERT_EQ(count_events(harness, "marlinde://sync-status-changed"), 2u);
    auto final_status = json::parse(events.back().payload);
    EXPECT_EQ(final_status["lastPulledServerSeq"], 7);
    // With the slot empty again, sync_status falls through to the store, and its answer must equal
    // the status that was announced.
    EXPECT_EQ(json::parse(harness.call("sync_status").text), final_status) << "read from the store, not the slot";
}

// The winner keeps the slot until the pass is released, and that happens only after all 8 threads
// have tried. No late thread can therefore find the slot free again: 1 claim succeeds and 7 see it
// held.
TEST(SyncRunSlotTest, OfManyConcurrentStartsExactlyOneRuns) {
    CommandHarness harness;
    sign_in(harness);
    HeldPass pass;
    constexpr int kStarters = 8;
    std::latch go(kStarters);
    std::atomic<int> started_count = 0;
    std::latch all_tried(kStarters);
    std::vector<std::thread> starters;
    for (int i = 0; i < kStarters; ++i) {
        starters.emplace_back([&] {
            // Lines the threads up so that their claims come as close together as possible.
            go.arrive_and_wait();
            // Each thread opens its own connection to the same file, as a background pass does.
            auto store = open_local_store_file(harness.database());
            ASSERT_TRUE(store);
            auto start = application::claim_signed_in_sync_run(*store, *harness.state->sync_run_state);
            // Counted down before the result is checked, so that a failed claim cannot leave the
            // main thread waiting on the latch.
            all_tried.count_down();
            ASSERT_TRUE(start);
            if (start->started) {
                ++started_count;
                application::SyncRunGuard guard(harness.state->sync_run_state);
                // Runs the pass in this starter thread rather than on the pool, so joining the
                // starters also waits for the pass to end. That is why wait_until_idle is not
                // needed here.
                application::finish_background_sync_pass(held_background_sync(harness, pass), "auto_sync", "sync_run_once",
                                                 std::move(guard));
            }
        });
    }
    // The order matters: first all claims are made, then the winner is known to be inside the
    // pass, and only then is it let go.
    all_tried.wait();
    pass.wait_running();
    pass.release();
    for (auto& starter : starters) starter.join();
    EXPECT_EQ(started_count.load(), 1);
    EXPECT_FALSE(application::current_sync_run_status(*harness.state->sync_run_state));
}

TEST(SyncRunSlotTest, AnImportInTheSlotIsWhatAPassRequestGets) {
    CommandHarness harness;
    sign_in(harness);
    // Nothing in this test gives the slot back, so every request below meets the import as its
    // holder.
    ASSERT_TRUE(application::claim_sync_run_for_backup_import(*harness.state->sync_run_state, *harness.store));
    for (std::string_view command : {"sync_run_once", "sync_enable", "sync_status"}) {
        auto answer = harness.call(std::string(command));
        ASSERT_TRUE(answer.ok) << answer.text;
        EXPECT_EQ(json::parse(answer.text)["state"], "syncing");
        EXPECT_EQ(json::parse(answer.text)["message"], "Backup import is replacing local data.");
    }
    // A second import is refused as well, with the first import's own message in the brackets.
    EXPECT_EQ(harness.call("import_backup", R"({"inputPath":"/x.zip","confirmReplace":true})"),
              CommandAnswer::failure("wait for the current Cloud Sync run to finish before importing a backup "
                                     "(Backup import is replacing local data.)"));
    // The automatic sync thread's start is answered the same way.
    application::AutoSyncPassHost host(background_sync(harness.app, harness.state->sync_run_state));
    auto automatic = host.start_sync_run(*harness.store);
    ASSERT_TRUE(automatic) << automatic.error().message();
    EXPECT_EQ(automatic->message, "Backup import is replacing local data.");
    // Requests that only read the holder's status start no pass, so they must not announce
    // anything.
    EXPECT_TRUE(harness.web_views->events().empty());
}

TEST(SyncRunSlotTest, APassThatThrowsStillFreesTheSlotBeforeItsFinalEvent) {
    CommandHarness harness;
    sign_in(harness);
    HeldPass pass;
    std::vector<bool> slot_held_at_event;
    // Samples the slot at the moment of each event, which a check made after the pass could not
    // do.
    harness.app->events().listen("marlinde://sync-status-changed", [&](std::string_view) {
        slot_held_at_event.push_back(application::current_sync_run_status(*harness.state->sync_run_state).has_value());
    });
    ASSERT_TRUE(application::start_background_sync_pass(held_background_sync(harness, pass), *harness.store, "sync_run_once",
                                                "sync_run_once"));
    pass.wait_running();
    pass.release(/*fail=*/true);
    wait_until_idle(harness);
    // The first event comes while the pass holds the slot, the second after it was freed. A final
    // event sent too early would give true twice.
    EXPECT_EQ(slot_held_at_event, (std::vector<bool>{true, false}));
    // The exception thrown by the step arrives as an "error" status rather than ending the
    // program.
    EXPECT_EQ(json::parse(harness.web_views->events().back().payload)["state"], "error");
}

// A fresh harness has no account. The sign-in check comes before the claim, so the refusal leaves
// no event and an empty slot.
TEST(SyncCommandsTest, SignedOutProfilesStartNothing) {
    CommandHarness harness;
    for (std::string_view command : {"sync_enable", "sync_run_once"})
        EXPECT_EQ(harness.call(std::string(command)), CommandAnswer::failure("sign in before running Cloud Sync"));
    EXPECT_TRUE(harness.web_views->events().empty());
    EXPECT_FALSE(application::current_sync_run_status(*harness.state->sync_run_state));
}

TEST(SyncCommandsTest, PauseResumeAndSignOutActOnTheStore) {
    CommandHarness harness;
    sign_in(harness);
    // The tokens are filed under the user id that sign_in stored, "user_1"; signing out has to
    // find and remove this very entry.
    harness.tokens->entries["user_1"] = {"access-1", "refresh-1"};
    EXPECT_EQ(json::parse(harness.call("sync_pause").text)["state"], "paused");
    // Only "not paused" is required, since the test does not fix which state follows a resume.
    EXPECT_NE(json::parse(harness.call("sync_resume").text)["state"], "paused");
    auto signed_out = json::parse(harness.call("sync_sign_out").text);
    EXPECT_EQ(signed_out["signedIn"], false);
    EXPECT_EQ(signed_out["state"], "signed_out");
    EXPECT_FALSE(harness.tokens->entries.contains("user_1"));
    EXPECT_TRUE(harness.web_views->events().empty());
}

TEST(SyncCommandsTest, APoisonedSlotRefusesStartsAndLeavesTheStatusToTheStore) {
    CommandHarness harness;
    sign_in(harness);
    try {
        // The exception destroys the lock while the stack unwinds, and that is what poisons the
        // slot. Leaving the block normally would just unlock it.
        auto held = harness.state->sync_run_state->lock("");
        throw std::runtime_error("a holder crashed");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(harness.call("sync_run_once"), CommandAnswer::failure("Cloud Sync run state is unavailable"));
    EXPECT_EQ(harness.call("import_backup", R"({"inputPath":"/x.zip","confirmReplace":true})"),
              CommandAnswer::failure("Cloud Sync run state is unavailable"));
    // A poisoned slot yields no running status, so sync_status still answers from the store while
    // starts and imports are refused.
    EXPECT_EQ(json::parse(harness.call("sync_status").text)["signedIn"], true);
}

// A profile signed in to a test backend, which the commands reach over HTTP.
class BackendSyncTest : public testing::BackendTest {
protected:
    void SetUp() override {
        // The base must run first: the backend and user_id used below are set there.
        BackendTest::SetUp();
        auto tokens = backend->sign_in(email, password);
        ASSERT_TRUE(tokens) << tokens.error().joined();
        ASSERT_TRUE(
            sync::apply_sync_session(*harness.store, *harness.tokens,
                                     sync::SyncSession{tokens->access_token, tokens->refresh_token, user_id, email}));
    }
    // Keeps the order of the events and drops those with other names, which commands such as
    // capture_item may send.
    std::vector<json> announced_statuses() {
        std::vector<json> statuses;
        for (const auto& event : harness.web_views->events())
            if (event.name == "marlinde://sync-status-changed") statuses.push_back(json::parse(event.payload));
        return statuses;
    }
};

// A real pass: the command starts it, the test backend serves it, the two
// events tell its story.
TEST_F(BackendSyncTest, SyncRunOnceRunsAPassThroughTheBackendAndAnnouncesItsEnd) {
    // Gives the pass something to send, so that the pendingCount of 0 at the end means the item
    // has left the queue.
    ASSERT_TRUE(
        harness.call("capture_item", R"({"body":"to the cloud","queueId":null,"spaceId":null,"source":"t"})").ok);

    auto started = harness.call("sync_run_once");
    ASSERT_TRUE(started.ok) << started.text;
    EXPECT_EQ(json::parse(started.text)["state"], "syncing");
    wait_until_idle(harness);

    auto statuses = announced_statuses();
    ASSERT_EQ(statuses.size(), 2u);
    // The first event and the command's answer are the same status, so a view may rely on either.
    EXPECT_EQ(statuses[0], json::parse(started.text));
    EXPECT_EQ(statuses[1]["state"], "synced") << statuses[1].dump();
    EXPECT_EQ(statuses[1]["pendingCount"], 0);
    EXPECT_FALSE(statuses[1]["lastSyncAt"].is_null());
    EXPECT_EQ(json::parse(harness.call("sync_status").text), statuses[1]);
}

// A 403 whose body is 5 MiB: the status stored and announced, and the log
// line, keep the message's first 2,000 characters and an ellipsis.
TEST_F(BackendSyncTest, AnErrorReplyOfMegabytesLeavesAShortMessage) {
    // 5 << 20 is 5,242,880 bytes, far above the length that may be kept.
    ASSERT_TRUE(backend->add_fault({.route = "sync-bootstrap", .status = 403, .body = std::string(5 << 20, 'x')}));
    marlinde::testing::LogCapture logs;
    // The command still succeeds: it reports that the pass has started, and the 403 shows up only
    // in the final status.
    ASSERT_TRUE(harness.call("sync_run_once").ok);
    wait_until_idle(harness);

    const std::string head = "sync endpoint sync-bootstrap returned 403 Forbidden: ";
    // The head has 53 characters, so 1,947 of the body's x's fill the message up to 2,000. The
    // ellipsis is added on top of that.
    const std::string message = head + std::string(2000 - head.size(), 'x') + "\u2026";
    auto statuses = announced_statuses();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[1]["state"], "error");
    EXPECT_EQ(statuses[1]["message"], message);
    EXPECT_EQ(json::parse(harness.call("sync_status").text), statuses[1]);
    std::vector<std::string> failures;
    for (const auto& record : logs.at(LogLevel::Error)) failures.push_back(record.message);
    // Comparing the whole list also proves that the failure is logged as an error once and not
    // again by another layer.
    EXPECT_EQ(failures, std::vector<std::string>{"Cloud Sync command failed command=sync_run_once error=" + message});
}

}  // namespace
}  // namespace marlinde::desktop_commands
