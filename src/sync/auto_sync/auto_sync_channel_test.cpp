/*
 * Takes the real channel through order, timeout, a wake-up from another thread and close, then
 * through sends to a receiver that is gone. Scopes decide when a sender or receiver ends, and with
 * it whether an empty queue reads as TimedOut or Closed.
 */
#include "sync/auto_sync/auto_sync_channel.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/records/sync_json.hpp"
#include "core/testing/sample_sync_status.hpp"

namespace marlinde::sync {
namespace {

using namespace std::chrono_literals;
using Kind = AutoSyncReceived::Kind;

TEST(AutoSyncChannelTest, DeliversInOrderTimesOutAndClosesAfterTheLastSender) {
    auto channel = AutoSyncChannel::make();
    {
        AutoSyncSender listener = channel.sender;
        ASSERT_TRUE(channel.sender.send(AutoSyncTrigger::Startup));
        notify_auto_sync_local_change(listener, "[1,2]");
        forward_sync_status_to_auto_sync(listener, sync_status_json(marlinde::testing::sample_sync_status()));
        forward_sync_status_to_auto_sync(listener, "{\"state\":\"synced\"}");  // not a whole status: dropped
    }
    // A wait of zero is enough, since messages already queued are handed over without sleeping.
    auto first = channel.receiver.receive_for(0s);
    ASSERT_EQ(first.kind, Kind::Message);
    EXPECT_EQ(std::get<AutoSyncTrigger>(*first.message), AutoSyncTrigger::Startup);
    EXPECT_EQ(std::get<AutoSyncTrigger>(*channel.receiver.receive_for(0s).message), AutoSyncTrigger::LocalChange);
    EXPECT_EQ(std::get<SyncStatus>(*channel.receiver.receive_for(0s).message), marlinde::testing::sample_sync_status());

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.receiver.receive_for(50ms).kind, Kind::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);

    // A sender on another thread wakes a receiver waiting without a deadline.
    std::thread late([sender = channel.sender] {
        std::this_thread::sleep_for(20ms);
        (void)sender.send(AutoSyncTrigger::LocalChange);
    });
    EXPECT_EQ(channel.receiver.receive_for(std::nullopt).kind, Kind::Message);
    // The lambda holds a sender of its own, so the thread has to end before the count can reach
    // zero below.
    late.join();

    // Messages still queued when the last sender goes are delivered before the close.
    ASSERT_TRUE(channel.sender.send(AutoSyncTrigger::LocalChange));
    { AutoSyncSender last = std::move(channel.sender); }
    EXPECT_EQ(channel.receiver.receive_for(1s).kind, Kind::Message);
    // No sender is left, so even a wait without a deadline returns at once, and later calls report
    // Closed again.
    EXPECT_EQ(channel.receiver.receive_for(std::nullopt).kind, Kind::Closed);
    // The longest wait can't be added to the current time, so this goes through the branch that
    // treats it as no deadline.
    EXPECT_EQ(channel.receiver.receive_for(AutoSyncDuration::max()).kind, Kind::Closed);
}

TEST(AutoSyncChannelTest, SendsAfterTheThreadIsGoneAreDropped) {
    auto channel = AutoSyncChannel::make();
    AutoSyncSender sender = channel.sender;
    { AutoSyncReceiver gone = std::move(channel.receiver); }
    EXPECT_FALSE(sender.send(AutoSyncTrigger::LocalChange));
    notify_auto_sync_local_change(sender, "{}");  // ignored, no report
}

}  // namespace
}  // namespace marlinde::sync
