/*
 * Passes messages from senders to the receiver through one shared state, guarded by its mutex. A
 * send appends to the queue and wakes the receiver, which sleeps until there is a message, no
 * sender is left or its time is up. Copying, moving and destroying senders keeps their count
 * right, and the receiver's destructor clears the flag that send checks.
 */
#include "sync/auto_sync/auto_sync_channel.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/records/sync_json.hpp"

namespace marlinde::sync {

struct AutoSyncChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<AutoSyncMessage> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

AutoSyncChannel AutoSyncChannel::make() {
    auto state = std::make_shared<AutoSyncChannelState>();
    return AutoSyncChannel{AutoSyncSender(state), AutoSyncReceiver(state)};
}

AutoSyncSender::AutoSyncSender(std::shared_ptr<AutoSyncChannelState> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
}

AutoSyncSender::AutoSyncSender(const AutoSyncSender& other) : AutoSyncSender(other.state_) {}

AutoSyncSender& AutoSyncSender::operator=(const AutoSyncSender& other) {
    // The temporary adds itself to the count, and moving it in releases the old state: with both
    // senders on one channel the count goes from 2 to 3 and back.
    if (this != &other) *this = AutoSyncSender(other);
    return *this;
}

// The count stays as it is, because the sender moved from is left with a null state and takes
// nothing off when destroyed.
AutoSyncSender::AutoSyncSender(AutoSyncSender&& other) noexcept : state_(std::move(other.state_)) {}

AutoSyncSender& AutoSyncSender::operator=(AutoSyncSender&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

AutoSyncSender::~AutoSyncSender() { release(); }

void AutoSyncSender::release() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        --state_->senders;
    }
    // Without this, a receiver waiting with no deadline would sleep on after the last sender is
    // gone. The state is let go only afterwards, since the call still uses it.
    state_->ready.notify_all();
    state_.reset();
}

bool AutoSyncSender::send(AutoSyncMessage message) const {
    if (!state_) return false;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(message));
    }
    state_->ready.notify_one();
    return true;
}

AutoSyncReceiver::~AutoSyncReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
}

AutoSyncReceived AutoSyncReceiver::receive_for(std::optional<AutoSyncDuration> wait) {
    std::unique_lock lock(state_->mutex);
    auto has_news = [&] { return !state_->queue.empty() || state_->senders == 0; };
    if (!wait) {
        state_->ready.wait(lock, has_news);
    } else {
        // A deadline that the clock cannot represent is no deadline.
        auto now = std::chrono::steady_clock::now();
        auto room = std::chrono::steady_clock::time_point::max() - now;
        // Compared with the room left because the sum itself would overflow, for example with
        // AutoSyncDuration::max().
        if (*wait >= room)
            state_->ready.wait(lock, has_news);
        else
            state_->ready.wait_until(lock, now + *wait, has_news);
    }
    // The queue is looked at before the count, so what the last sender left behind is delivered
    // before Closed is reported.
    if (!state_->queue.empty()) {
        AutoSyncReceived received{AutoSyncReceived::Kind::Message, std::move(state_->queue.front())};
        state_->queue.pop_front();
        return received;
    }
    if (state_->senders == 0) return {AutoSyncReceived::Kind::Closed, std::nullopt};
    return {AutoSyncReceived::Kind::TimedOut, std::nullopt};
}

void notify_auto_sync_local_change(const AutoSyncSender& sender, std::string_view) {
    (void)sender.send(AutoSyncTrigger::LocalChange);
}

void forward_sync_status_to_auto_sync(const AutoSyncSender& sender, std::string_view payload) {
    auto status = deserialize_sync_status(payload);
    if (status) (void)sender.send(std::move(*status));
}

}  // namespace marlinde::sync
