/*
 * Events live in one vector sorted by server sequence, which append and append_raw extend at the
 * end and the page methods search by bisection. A second index from client op id to sequence makes
 * repeated pushes harmless, and the two must change together. The spans and pointers handed out
 * refer to the vault's own storage, so the caller's lock must cover their use too.
 */
#include "vault.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "core/ids.hpp"

namespace marlinde::sync_backend {
namespace {

// Lets a binary search compare a bare sequence with a stored event. It dereferences server_seq,
// which must be set before an event is stored.
struct BySeq {
    bool operator()(const StoredEvent& stored, std::int64_t seq) const { return *stored.event.server_seq < seq; }
    bool operator()(std::int64_t seq, const StoredEvent& stored) const { return seq < *stored.event.server_seq; }
};

}  // namespace

Vault::Vault(std::string id, std::string user_id, std::int64_t first_server_seq)
        : id_(std::move(id)), user_id_(std::move(user_id)), next_seq_(first_server_seq) {}

// An unknown id is not adopted: the caller gets a newly made one and must use that from then on.
std::string Vault::register_device(const std::optional<std::string>& device_id) {
    if (device_id && has_device(*device_id)) return *device_id;
    devices_.push_back(Device{make_id("device"), std::nullopt});
    return devices_.back().id;
}

bool Vault::has_device(std::string_view device_id) const {
    return std::ranges::any_of(devices_, [&](const Device& device) { return device.id == device_id; });
}

Result<std::vector<SyncPushAck>> Vault::append(std::string_view device_id, std::vector<SyncEvent> events) {
    // Count the new events first, so a push that would run out of sequences changes nothing.
    std::unordered_set<std::string_view> fresh;
    // A set, because one push may repeat an id: [a, b, a] with b already stored counts one new
    // event.
    for (const SyncEvent& event : events)
        if (!seq_by_client_op_.contains(event.client_op_id)) fresh.insert(event.client_op_id);
    // Both ends count, so next_seq_ at the maximum leaves 1. The cast comes before the addition to
    // avoid signed overflow.
    auto remaining =
        exhausted_ ? 0 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - next_seq_) + 1;
    if (fresh.size() > remaining) return Error("server sequences are exhausted");

    std::vector<SyncPushAck> acks;
    acks.reserve(events.size());
    for (SyncEvent& event : events) {
        // With next_seq_ at 5, a push of [a, b, a] stores two events and acknowledges 5, 6, 5.
        auto [known, added] = seq_by_client_op_.try_emplace(event.client_op_id, next_seq_);
        if (added) {
            // The largest sequence is still given out. The flag then marks the end, as next_seq_
            // cannot be incremented past it.
            exhausted_ = next_seq_ == std::numeric_limits<std::int64_t>::max();
            if (!exhausted_) ++next_seq_;
            event.server_seq = known->second;
            events_.push_back(StoredEvent{std::move(event), std::string(device_id)});
        }
        // Taken from the index, because the event itself may have been moved away.
        acks.push_back(SyncPushAck{known->first, known->second});
    }
    return acks;
}

Result<std::int64_t> Vault::append_raw(std::string_view device_id, std::string raw) {
    if (exhausted_) return Error("server sequences are exhausted");
    // The client op id stays unset and is not indexed, so a raw event never makes a later push
    // count as a repeat.
    SyncEvent event;
    event.server_seq = next_seq_;
    exhausted_ = next_seq_ == std::numeric_limits<std::int64_t>::max();
    if (!exhausted_) ++next_seq_;
    events_.push_back(StoredEvent{std::move(event), std::string(device_id), std::move(raw)});
    return *events_.back().event.server_seq;
}

void Vault::lose_events_after(std::int64_t seq) {
    auto first = std::upper_bound(events_.begin(), events_.end(), seq, BySeq{});
    // The index entries go before the events that hold their ids. A lost event pushed again is
    // then stored as new.
    for (auto it = first; it != events_.end(); ++it) seq_by_client_op_.erase(it->event.client_op_id);
    events_.erase(first, events_.end());
    next_seq_ = seq + 1;
    exhausted_ = false;
}

// With events 1 to 10, after 3 and limit 4 give 4 to 7. The span is empty when nothing follows,
// and the next append may invalidate it.
std::span<const StoredEvent> Vault::page_after(std::int64_t after, std::size_t limit) const {
    auto first = std::upper_bound(events_.begin(), events_.end(), after, BySeq{});
    auto count = std::min<std::size_t>(limit, static_cast<std::size_t>(events_.end() - first));
    return {first, first + static_cast<std::ptrdiff_t>(count)};
}

// With events 1 to 10, at 8 and limit 3 give 6 to 8, still in ascending order.
std::span<const StoredEvent> Vault::page_up_to(std::int64_t at, std::size_t limit) const {
    auto end = std::upper_bound(events_.begin(), events_.end(), at, BySeq{});
    auto count = std::min<std::size_t>(limit, static_cast<std::size_t>(end - events_.begin()));
    return {end - static_cast<std::ptrdiff_t>(count), end};
}

// The latest call wins, even with a lower sequence. An unknown device changes nothing.
void Vault::acknowledge(std::string_view device_id, std::int64_t server_seq) {
    for (Device& device : devices_)
        if (device.id == device_id) device.acked_server_seq = server_seq;
}

void Vault::put_asset(ItemAsset asset, Bytes bytes) {
    // Copied first, since the asset is moved into the stored value in the same call that needs the
    // key.
    std::string id = asset.id;
    assets_.insert_or_assign(std::move(id), StoredAsset{std::move(asset), std::move(bytes)});
}

// Null when the id is unknown. Storing other assets leaves the pointer valid, as map nodes do not
// move.
const StoredAsset* Vault::asset(std::string_view asset_id) const {
    auto it = assets_.find(asset_id);
    return it == assets_.end() ? nullptr : &it->second;
}

}  // namespace marlinde::sync_backend
