#pragma once
// Test support: a signed-in, synced status with every member set.
#include "core/records/sync_records.hpp"

namespace marlinde::testing {

inline SyncStatus sample_sync_status() {
    SyncStatus status;
    status.enabled = true;
    status.signed_in = true;
    status.user_id = "user_1";
    status.account_email = "me@example.com";
    status.vault_id = "vault_1";
    status.device_id = "device_1";
    status.last_sync_at = "2026-01-02T03:04:05+00:00";
    status.pending_count = 3;
    status.last_pulled_server_seq = 9'000'000'000;
    status.state = "synced";
    status.message = "Synced";
    return status;
}

}  // namespace marlinde::testing
