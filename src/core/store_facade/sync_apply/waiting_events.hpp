#pragma once
// Pulled changes that wait on this device for their attachment files. A
// change whose file has not come right (the server has none, sent other
// bytes, or its request failed) waits, and so does every later change of the
// same item, in the order they came; the rest of the page applies and the
// cursor moves on. A joining device's snapshot item waits the same way. Each
// later pass asks again for the files of the items that wait (after
// kAsksEveryPass failed asks, at growing intervals); once they come, the
// item's changes apply in order, under the conflict rule with their own
// server sequences, as if they had just arrived. Only past the bound
// (kMostWaitingItems items, kMostWaitingEvents changes) is a change refused
// instead, with why. The waits go with the account (sync_state.hpp).
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/item_asset.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "core/store_facade/sync_apply/refused_events.hpp"

namespace marlinde {

inline constexpr std::size_t kMostWaitingItems = 1000;
inline constexpr std::size_t kMostWaitingEvents = 10000;
// Failed asks after which an item's files are asked for less often than every pass.
inline constexpr int kAsksEveryPass = 10;

using WaitingItemIds = std::set<std::string, std::less<>>;

// Seconds from a failed ask to the next, after `failed_asks` failed asks:
// none at first, then from a minute, doubling, up to a day.
std::int64_t next_ask_delay_seconds(int failed_asks);
// The clock the waits are timed by: seconds since the Unix epoch.
std::int64_t waiting_clock_now();

// The waits as the transaction of a page (or a snapshot) sees and adds to
// them, on the caller's connection.
class WaitingChanges {
public:
    static Result<WaitingChanges> load(DbLock& db);

    bool waits(std::string_view item_id) const { return items_.contains(item_id); }
    // A change of an item that waits joins its wait. Past the bound it does
    // not: the reason to refuse it is returned.
    Result<std::optional<std::string>> join(DbLock& db, const PulledSyncEvent& pulled);
    // The first change of an item (an event, or a snapshot item) whose file
    // has not come, for `why`; past the bound, the reason to refuse it.
    Result<std::optional<std::string>> begin(DbLock& db, const PulledSyncEvent& pulled, std::string_view why,
                                             std::int64_t now);
    Result<std::optional<std::string>> begin(DbLock& db, const ConsumableItem& snapshot_item, std::string_view why,
                                             std::int64_t now);

private:
    Result<std::optional<std::string>> begin_item(DbLock& db, std::string_view item_id, std::string_view why,
                                                  std::int64_t now);

    WaitingItemIds items_;
    std::size_t events_ = 0;
};

// One item that waits, with the files its waiting changes name.
struct WaitingItem {
    std::string item_id;
    std::vector<ItemAsset> assets;
};

Result<WaitingItemIds> waiting_item_ids(LocalStore& store);
// The items whose files are due to be asked for again at `now`, longest
// waiting first.
Result<std::vector<WaitingItem>> list_due_waiting_items(LocalStore& store, std::int64_t now);

struct WaitingOutcome {
    std::size_t applied = 0;  // changes that no longer wait: applied, or refused
    std::vector<RefusedSyncEvent> refused;
};

// Applies, in one transaction and while `sign_in` (when given) lasts, the
// waiting changes of `item_ids` in the order they came, each item up to the
// first change whose file has still not come; that item's failed asks are
// counted at `now`. A change no version could apply is refused then.
Result<WaitingOutcome> apply_waiting_sync_events(LocalStore& store, const SyncSignIn* sign_in,
                                                 std::span<const std::string> item_ids, PulledAssetFiles* files,
                                                 std::int64_t now);

}  // namespace marlinde
