/*
 * Turns a status into one JSON object written to a string the caller owns; the returning form
 * wraps the same writer around a fresh string, so both give the same members.
 */
#include "sync/sync_status_json.hpp"

#include "core/json/json_text.hpp"

namespace marlinde::sync {

// Members come out in the order of these calls, so moving a line changes the text that readers
// get.
void serialize_sync_status(const SyncStatus& status, std::string& out) {
    JsonObjectWriter record(out);
    record.boolean("enabled", status.enabled);
    record.boolean("signedIn", status.signed_in);
    record.string("region", status.region);
    record.optional_string("userId", status.user_id);
    record.optional_string("accountEmail", status.account_email);
    record.optional_string("vaultId", status.vault_id);
    record.optional_string("deviceId", status.device_id);
    record.optional_string("lastSyncAt", status.last_sync_at);
    record.integer("pendingCount", status.pending_count);
    record.integer("lastPulledServerSeq", status.last_pulled_server_seq);
    record.string("state", status.state);
    record.string("message", status.message);
    record.close();
}

std::string sync_status_json(const SyncStatus& status) {
    std::string out;
    serialize_sync_status(status, out);
    return out;
}

}  // namespace marlinde::sync
