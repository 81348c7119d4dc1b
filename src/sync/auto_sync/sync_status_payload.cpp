/*
 * Describes to the JSON record reader how the members of a status object map to SyncStatus fields,
 * and parses event text through that mapping.
 */
#include "sync/auto_sync/sync_status_payload.hpp"

namespace marlinde {

const json::RecordSpec<SyncStatus>& json_record_spec(std::type_identity<SyncStatus>) {
    using S = SyncStatus;
    // Built on the first call and shared afterwards, so the returned reference stays valid. The
    // quoted camelCase names must match the sender's spelling exactly.
    static const json::RecordSpec<S> spec{"SyncStatus", {
        json::field("enabled", &S::enabled),
        json::field("signedIn", &S::signed_in),
        json::field("region", &S::region),
        json::field("userId", &S::user_id),
        json::field("accountEmail", &S::account_email),
        json::field("vaultId", &S::vault_id),
        json::field("deviceId", &S::device_id),
        json::field("lastSyncAt", &S::last_sync_at),
        json::field("pendingCount", &S::pending_count),
        json::field("lastPulledServerSeq", &S::last_pulled_server_seq),
        json::field("state", &S::state),
        json::field("message", &S::message),
    }};
    return spec;
}

}  // namespace marlinde

namespace marlinde::sync {

Result<SyncStatus> deserialize_sync_status(std::string_view text) { return json::read_text<SyncStatus>(text); }

}  // namespace marlinde::sync
