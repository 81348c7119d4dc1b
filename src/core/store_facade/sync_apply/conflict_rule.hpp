#pragma once
// Whether a pulled change must give way to this device's own change of the
// same entity: one still pending, or one the backend ordered after it.
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"

namespace marlinde {

// True means skip the event. An event without a server sequence is never
// skipped. Runs on the caller's connection and transaction.
Result<bool> has_newer_or_pending_local_op(DbLock& db, const SyncEvent& event,
                                           std::span<const std::string_view> blocking_op_types);

}  // namespace marlinde
