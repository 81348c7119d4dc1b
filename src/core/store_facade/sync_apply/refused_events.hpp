#pragma once
// Pulled events that no version of the program could apply. Each is refused
// on its own: nothing of it is written, the cursor moves past it, and it is
// kept here with why, so that the status can say how many there were and a
// developer can find them. Every device refuses the same events.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"

namespace marlinde {

// One row of `sync_refused_events`.
struct RefusedSyncEvent {
    std::optional<std::string> client_op_id;
    std::optional<std::int64_t> server_seq;
    std::string op_type;
    std::string entity_type;
    std::string entity_id;
    std::optional<std::string> device_id;
    std::string reason;

    bool operator==(const RefusedSyncEvent&) const = default;
};

// The newest refusals kept; the count under kRefusedEventCountKey counts on.
inline constexpr std::size_t kKeptRefusals = 1000;
// The most characters of a kept reason.
inline constexpr std::size_t kMostReasonCharacters = 1000;

RefusedSyncEvent refusal_of(const PulledSyncEvent& pulled, std::string reason);
// Inserts the row (its reason cut to kMostReasonCharacters), drops the rows
// beyond the newest kKeptRefusals and counts it under kRefusedEventCountKey,
// on the caller's connection and transaction.
Result<void> record_refused_sync_event(DbLock& db, const RefusedSyncEvent& refused);
// A text from another device as a log line may hold it: control characters
// escaped (they would forge lines of their own), at most 300 bytes.
std::string shown_peer_text(std::string_view text);
// The warning that names the event, its device and the reason.
void log_refused_sync_event(const RefusedSyncEvent& refused);

}  // namespace marlinde
