#pragma once
// The automatic sync thread's channel: unbounded, first in first out, any
// number of senders and one receiver. It reports closed to the receiver
// once every sender is gone and the messages left have been taken; a send
// after the receiver is gone is dropped.
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "core/records/sync_records.hpp"
#include "sync/auto_sync/auto_sync_schedule.hpp"

namespace marlinde::sync {

// A trigger, or the status of a "marlinde://sync-status-changed" event.
using AutoSyncMessage = std::variant<AutoSyncTrigger, SyncStatus>;

struct AutoSyncReceived {
    enum class Kind { Message, TimedOut, Closed } kind;
    std::optional<AutoSyncMessage> message;
};

// What the thread reads from; tests script one together with a fake clock.
class AutoSyncInbox {
public:
    virtual ~AutoSyncInbox() = default;
    // Waits at most `wait` (none: without a deadline) for the next message.
    virtual AutoSyncReceived receive_for(std::optional<AutoSyncDuration> wait) = 0;
};

struct AutoSyncChannelState;

class AutoSyncSender {
public:
    AutoSyncSender(const AutoSyncSender& other);
    AutoSyncSender& operator=(const AutoSyncSender& other);
    AutoSyncSender(AutoSyncSender&& other) noexcept;
    AutoSyncSender& operator=(AutoSyncSender&& other) noexcept;
    ~AutoSyncSender();

    // False when the receiver is gone (the message is dropped).
    bool send(AutoSyncMessage message) const;

private:
    friend struct AutoSyncChannel;
    explicit AutoSyncSender(std::shared_ptr<AutoSyncChannelState> state);
    void release();
    std::shared_ptr<AutoSyncChannelState> state_;
};

class AutoSyncReceiver final : public AutoSyncInbox {
public:
    AutoSyncReceiver(AutoSyncReceiver&&) noexcept = default;
    AutoSyncReceiver& operator=(AutoSyncReceiver&&) = delete;
    ~AutoSyncReceiver() override;

    AutoSyncReceived receive_for(std::optional<AutoSyncDuration> wait) override;

private:
    friend struct AutoSyncChannel;
    explicit AutoSyncReceiver(std::shared_ptr<AutoSyncChannelState> state) : state_(std::move(state)) {}
    std::shared_ptr<AutoSyncChannelState> state_;
};

struct AutoSyncChannel {
    AutoSyncSender sender;
    AutoSyncReceiver receiver;

    static AutoSyncChannel make();
};

// The listener of "marlinde://items-changed": the payload is not read.
void notify_auto_sync_local_change(const AutoSyncSender& sender, std::string_view payload);
// The listener of "marlinde://sync-status-changed": a payload that is not a
// SyncStatus is dropped.
void forward_sync_status_to_auto_sync(const AutoSyncSender& sender, std::string_view payload);

}  // namespace marlinde::sync
