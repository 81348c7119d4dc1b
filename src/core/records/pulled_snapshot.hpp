#pragma once
// A vault's snapshot as a joining device reads it, and only that device: its
// frame (payload version, time, the three lists) strictly, each space type,
// space and item on its own, so that one record that cannot be read (a member
// missing, of another type, or text the JSON reader refuses) stays out alone
// and the rest is applied.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"

namespace marlinde {

inline constexpr std::string_view kUnreadableSnapshotMessage = "Cloud Sync cannot read the vault's snapshot";

struct UnreadableSnapshotRecord {
    std::string entity_type;  // "space_type", "space" or "item"
    std::string entity_id;    // its "id", when that much could be read
    std::string reason;

    bool operator==(const UnreadableSnapshotRecord&) const = default;
};

struct PulledSnapshot {
    SyncSnapshot snapshot;  // the records that were read
    std::vector<UnreadableSnapshotRecord> unreadable;
    // Set when a record holds an enumeration text this version does not
    // know (a newer version's record): why. Nothing after it is read.
    std::optional<std::string> newer_version;
};

// Fails with kUnreadableSnapshotMessage over the reader's error when the
// frame cannot be read: not an object (nor the array form), a list that is
// not a list, a member of the frame missing or ill-typed.
Result<PulledSnapshot> read_pulled_snapshot(std::string_view text);

}  // namespace marlinde
