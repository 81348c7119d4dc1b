#pragma once
// Test support: a status as a pass's final event would carry it.
#include <string>

#include "core/records/sync_records.hpp"

namespace marlinde::sync::testing {

inline SyncStatus status_with(std::string state, std::string message = "", bool signed_in = true, bool enabled = true) {
    SyncStatus status;
    status.signed_in = signed_in;
    status.enabled = enabled;
    status.state = std::move(state);
    status.message = std::move(message);
    return status;
}

}  // namespace marlinde::sync::testing
