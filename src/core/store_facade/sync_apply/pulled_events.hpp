#pragma once
// Applying one page of events pulled from the sync backend: what it applies
// and the new pull cursor in one transaction, or nothing. Applied changes are
// never journalled; this device's own events coming back, and events at or
// below the stored cursor (applied with an earlier page), are skipped.
//
// A pulled event is outside input. Each is checked on its own against the
// form this program writes and the rules its own commands keep, before
// anything of it is written:
// - one that no version could apply (malformed, unsafe ids or paths, a change
//   a local command refuses) is refused alone: nothing of it is written, it
//   is recorded (refused_events.hpp), and the page goes on past it;
// - one of a newer version (an op type, payload version or enumeration text
//   this version does not know) ends the page just before it, with what came
//   before applied, so that an update resumes there.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/journal.hpp"  // kPayloadVersion, the newest version applied
#include "core/records/item_asset.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/refused_events.hpp"

namespace marlinde {

inline constexpr std::string_view kNewerVersionSyncMessage =
    "Cloud Sync needs a newer Marlinde: another device wrote changes this version cannot read.";

// An event at or below the stored cursor: applied with an earlier page
// already. A page the server sends again, or one that goes back, must not
// undo what came after it.
inline bool is_replayed_sync_event(const SyncEvent& event, std::int64_t cursor) {
    return event.server_seq && *event.server_seq <= cursor;
}

// Where the files of an accepted event's attachments come from. The apply
// asks while it holds the store's lock inside the page's transaction; the
// caller holds the asset write guard for as long.
class PulledAssetFiles {
public:
    enum class Availability {
        InPlace,      // a file matching the record stands at its place already
        Staged,       // fetched and verified, ready to be put in place
        Unavailable,  // the backend has no file for it
        Mismatched,   // the backend sent bytes that do not match the record
        Occupied,     // another file stands at its place: it is never overwritten
    };
    virtual ~PulledAssetFiles() = default;
    // Where its place cannot be looked at (a name or path this system does
    // not take, say), the record is refused (ErrorKind::BadSyncEvent).
    virtual Result<Availability> availability(const ItemAsset& asset) = 0;
    // Puts a staged file at its place; the caller removes it again when the
    // page is not committed. Any failure refuses the record alone
    // (ErrorKind::BadSyncEvent).
    virtual Result<void> place(const ItemAsset& asset) = 0;
};

// What became of a page.
struct PulledPageOutcome {
    std::int64_t cursor = 0;  // stored with the page
    std::vector<RefusedSyncEvent> refused;
    // Set when the page stopped before an event this version cannot read: why.
    std::optional<std::string> newer_version;
};

// The page as the pass applies it: nothing is written unless `sign_in` (when
// given) still lasts. Without `files` the attachments' rows are written
// without looking for their files.
Result<PulledPageOutcome> apply_pulled_sync_events(LocalStore& store, const SyncSignIn* sign_in,
                                                   std::span<const PulledSyncEvent> events, PulledAssetFiles* files);
// The same for plain events and without files; returns the new cursor, and
// fails with kNewerVersionSyncMessage (ErrorKind::NewerSyncEvent) after
// storing what came before an event of a newer version.
Result<std::int64_t> apply_sync_events(LocalStore& store, const std::vector<SyncEvent>& events);

// The attachments that an event would add once accepted, for the caller to
// fetch first: those of an "item.create" or "item.attach_assets" whose
// payload holds a well-formed "assets" list; none for every other event.
std::vector<ItemAsset> pulled_event_assets(const PulledSyncEvent& pulled);

// The payload's "assets" list; empty when the payload has none. An unknown
// kind or capture mode is a newer version's (ErrorKind::NewerSyncEvent).
Result<std::vector<ItemAsset>> decode_item_asset_payload(const nlohmann::json& payload);

}  // namespace marlinde
