#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json_value_text.hpp"
#include "core/records/item.hpp"
#include "core/records/space.hpp"
#include "core/records/space_type.hpp"

namespace marlinde {

// One journal entry on the wire.
struct SyncEvent {
    std::string client_op_id;
    std::string entity_type;
    std::string entity_id;
    std::string op_type;
    std::int64_t payload_version = 0;
    json::JsonValueText payload;  // any JSON value, parsed where it is read
    std::string client_created_at;
    std::optional<std::int64_t> server_seq;

    bool operator==(const SyncEvent&) const = default;
};

// One element of a pulled page, read on its own: an element that is not a
// SyncEvent keeps what could be read of it (its op id, op type, entity and
// server sequence), so that it is refused alone and the cursor moves past it.
struct PulledSyncEvent {
    PulledSyncEvent() = default;
    PulledSyncEvent(SyncEvent e) : event(std::move(e)) {}  // NOLINT: a readable element is its event

    SyncEvent event;
    std::optional<std::string> unreadable;  // why the element is no SyncEvent
    std::optional<std::string> device_id;   // the device that wrote it, when the server names it

    bool operator==(const PulledSyncEvent&) const = default;
};

struct SyncPushAck {
    std::string client_op_id;
    std::int64_t server_seq = 0;

    bool operator==(const SyncPushAck&) const = default;
};

// A profile's whole content at one moment.
struct SyncSnapshot {
    std::int64_t payload_version = 0;
    std::string created_at;
    std::vector<SpaceType> space_types;
    std::vector<Space> spaces;
    std::vector<ConsumableItem> items;

    bool operator==(const SyncSnapshot&) const = default;
};

// Cloud Sync as the UI and the command-line program see it. `state` holds one
// of the UI state texts ("signed_out", "disabled", "paused", "syncing",
// "pending", "synced", "offline", "error") or a stored text passed through.
struct SyncStatus {
    bool enabled = false;
    bool signed_in = false;
    std::string region = "global";
    std::optional<std::string> user_id;
    std::optional<std::string> account_email;
    std::optional<std::string> vault_id;
    std::optional<std::string> device_id;
    std::optional<std::string> last_sync_at;
    std::int64_t pending_count = 0;
    std::int64_t last_pulled_server_seq = 0;
    std::string state;
    std::string message;

    bool operator==(const SyncStatus&) const = default;
};

}  // namespace marlinde
