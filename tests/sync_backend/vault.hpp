#pragma once
// One user's vault: its devices, the ordered events, the latest snapshot and
// the attachment files. Not thread-safe: the backend holds its lock around it.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/assets/bytes.hpp"
#include "core/error.hpp"
#include "core/records/item_asset.hpp"
#include "core/records/sync_records.hpp"

namespace marlinde::sync_backend {

struct StoredEvent {
    SyncEvent event;  // with its server sequence
    std::string device_id;
    // An event written as raw JSON by a test playing a faulty or hostile
    // device: sent as it stands, with its server sequence added. Empty for a
    // pushed event, which is sent as `event`.
    std::string raw{};

    bool operator==(const StoredEvent&) const = default;
};

struct Device {
    std::string id;
    std::optional<std::int64_t> acked_server_seq;  // the last "sync-ack", if any

    bool operator==(const Device&) const = default;
};

struct StoredAsset {
    ItemAsset asset;
    Bytes bytes;
};

class Vault {
public:
    Vault(std::string id, std::string user_id, std::int64_t first_server_seq);

    const std::string& id() const { return id_; }
    const std::string& user_id() const { return user_id_; }

    // A device id of this vault is confirmed; none, or one the vault does not
    // know, gets a new device.
    std::string register_device(const std::optional<std::string>& device_id);
    bool has_device(std::string_view device_id) const;
    const std::vector<Device>& devices() const { return devices_; }

    // Gives each event not seen before the next server sequence; an event
    // whose client op id the vault already holds keeps the sequence it got
    // first and is not stored again. Fails only when sequences run out.
    Result<std::vector<SyncPushAck>> append(std::string_view device_id, std::vector<SyncEvent> events);
    // Stores `raw` (an event's JSON text, however malformed) under the next
    // server sequence; returns it.
    Result<std::int64_t> append_raw(std::string_view device_id, std::string raw);
    // Up to `limit` events after `after`, in order: contiguous pages.
    std::span<const StoredEvent> page_after(std::int64_t after, std::size_t limit) const;
    // Up to `limit` of the last events at or below `at`.
    std::span<const StoredEvent> page_up_to(std::int64_t at, std::size_t limit) const;
    const std::vector<StoredEvent>& events() const { return events_; }
    // The highest sequence given out, 0 while there is none.
    std::int64_t latest_server_seq() const { return events_.empty() ? 0 : *events_.back().event.server_seq; }

    void acknowledge(std::string_view device_id, std::int64_t server_seq);

    void put_snapshot(SyncSnapshot snapshot) {
        snapshot_ = std::move(snapshot);
        raw_snapshot_.reset();
    }
    const std::optional<SyncSnapshot>& snapshot() const { return snapshot_; }
    // A snapshot as raw JSON, however malformed, sent byte for byte in the
    // bootstrap reply in place of the stored one.
    void put_raw_snapshot(std::string raw) {
        snapshot_.reset();
        raw_snapshot_ = std::move(raw);
    }
    const std::optional<std::string>& raw_snapshot() const { return raw_snapshot_; }
    // As if restored from an older copy: the events after `seq` are gone,
    // and new ones are numbered from seq + 1 again.
    void lose_events_after(std::int64_t seq);

    void put_asset(ItemAsset asset, Bytes bytes);
    const StoredAsset* asset(std::string_view asset_id) const;
    const std::map<std::string, StoredAsset, std::less<>>& assets() const { return assets_; }

private:
    std::string id_;
    std::string user_id_;
    std::vector<Device> devices_;
    std::vector<StoredEvent> events_;  // in server sequence order
    std::unordered_map<std::string, std::int64_t> seq_by_client_op_;
    std::int64_t next_seq_;
    bool exhausted_ = false;
    std::optional<SyncSnapshot> snapshot_;
    std::optional<std::string> raw_snapshot_;
    std::map<std::string, StoredAsset, std::less<>> assets_;  // by asset id
};

}  // namespace marlinde::sync_backend
