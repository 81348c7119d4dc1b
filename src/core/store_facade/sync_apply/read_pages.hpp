#pragma once
// The pages of pulled events this device read last: each event's server
// sequence with its client op id. A server may send again what lies at or
// below the cursor (one that reads "after" inclusively, a page sent twice);
// these tell such an event from one this device never read, which means the
// server's history changed under it. One row per page keeps the cost of a
// page to one insert; only the newest kKeptReadEvents events are kept, and an
// event older than those counts as read.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

inline constexpr std::int64_t kKeptReadEvents = 2000;

// The kept pages' reach, read once per page on the caller's connection.
class ReadPages {
public:
    static Result<ReadPages> load(DbLock& db);

    // Whether the event at `seq` with `client_op_id` was read: the same event
    // is, another (or none where the kept pages reach) is not; below their
    // reach, read.
    Result<bool> was_read(DbLock& db, std::int64_t seq, std::string_view client_op_id) const;
    // Whether the kept pages hold exactly this event.
    Result<bool> holds(DbLock& db, std::int64_t seq, std::string_view client_op_id) const;
    // The highest sequence read; none before the first page.
    const std::optional<std::int64_t>& highest() const { return high_; }

    // Keeps one page's events (server sequence, client op id) and lets the
    // oldest pages go.
    static Result<void> record(DbLock& db, std::span<const std::pair<std::int64_t, std::string_view>> events);

private:
    std::optional<std::int64_t> low_;
    std::optional<std::int64_t> high_;
};

}  // namespace marlinde
