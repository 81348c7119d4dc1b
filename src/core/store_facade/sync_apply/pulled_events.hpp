#pragma once
// Applying one page of events pulled from the sync backend: what it applies
// and the new pull cursor in one transaction, or nothing. Applied changes are
// never journalled; this device's own events coming back are skipped, and
// their journal entries take the server sequence the page gives them.
//
// The page is applied in the order it lists its events; the cursor becomes
// the highest server sequence. An event at or below the stored cursor that
// this device read already (its own, one it refused, or one of the pages it
// read last, read_pages.hpp) is skipped; one it never read means the
// server's history changed, and the page fails with nothing applied.
//
// A pulled event is outside input. Each is checked on its own against the
// form this program writes and the rules its own commands keep, before
// anything of it is written:
// - one that no version could apply (malformed, unsafe ids or paths, a change
//   a local command refuses) is refused alone: nothing of it is written, it
//   is recorded (refused_events.hpp), and the page goes on past it;
// - one whose attachment file has not come right waits, and so does every
//   later change of its item (waiting_events.hpp);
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

inline constexpr std::string_view kSyncHistoryChangedMessage =
    "Cloud Sync stopped: the server's history changed: it sent server seq {} at or below this device's cursor {} "
    "as a change this device never read; nothing of the page was applied";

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
    // Why an Unavailable file did not come, when its request failed (an
    // error status, a time-out): its change waits with that reason.
    virtual std::optional<std::string> unavailable_reason(const ItemAsset&) { return std::nullopt; }
};

// What became of a page.
struct PulledPageOutcome {
    std::int64_t cursor = 0;  // stored with the page
    std::vector<RefusedSyncEvent> refused;
    // Set when the page stopped before an event this version cannot read: why.
    std::optional<std::string> newer_version;
    // The events (their places in the page) that now wait for their files.
    std::vector<std::size_t> held;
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
