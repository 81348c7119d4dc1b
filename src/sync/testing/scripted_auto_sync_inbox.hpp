#pragma once
// Test support: the automatic sync thread's channel as a script of messages
// arriving at given times on a fake clock. A wait that ends before the next
// message moves the clock to its end; the script's end closes the channel.
#include <deque>
#include <optional>
#include <vector>

#include "sync/auto_sync/auto_sync_channel.hpp"
#include "sync/testing/fake_monotonic_clock.hpp"

namespace marlinde::sync::testing {

class ScriptedAutoSyncInbox final : public AutoSyncInbox {
public:
    explicit ScriptedAutoSyncInbox(FakeMonotonicClock& clock) : clock_(clock) {}

    void at(AutoSyncDuration when, AutoSyncMessage message) { script_.push_back({when, std::move(message)}); }
    // Closes the channel once the clock reaches `when` and the messages before it were taken.
    void close_at(AutoSyncDuration when) { close_at_ = when; }

    AutoSyncReceived receive_for(std::optional<AutoSyncDuration> wait) override {
        waits.push_back(wait);
        auto deadline = wait ? clock_.now + *wait : AutoSyncDuration::max();
        if (!script_.empty() && script_.front().when <= deadline) {
            clock_.now = std::max(clock_.now, script_.front().when);
            AutoSyncReceived received{AutoSyncReceived::Kind::Message, std::move(script_.front().message)};
            script_.pop_front();
            return received;
        }
        if (script_.empty() && close_at_ <= deadline) {
            clock_.now = std::max(clock_.now, close_at_);
            return {AutoSyncReceived::Kind::Closed, std::nullopt};
        }
        clock_.now = deadline;
        return {AutoSyncReceived::Kind::TimedOut, std::nullopt};
    }

    std::vector<std::optional<AutoSyncDuration>> waits;

private:
    struct Entry {
        AutoSyncDuration when;
        AutoSyncMessage message;
    };
    FakeMonotonicClock& clock_;
    std::deque<Entry> script_;
    AutoSyncDuration close_at_ = AutoSyncDuration::zero();
};

}  // namespace marlinde::sync::testing
