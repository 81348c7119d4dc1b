/*
 * Stores pulled changes whose files are missing and replays them later. One table has a row per
 * waiting item with its reason, failed asks and next ask time; another holds the changes
 * themselves as JSON, replayed in id order. WaitingChanges adds to both inside the caller's
 * transaction and checks the bounds against counts kept in memory. Later, list_due_waiting_items
 * names the items whose time has come with the files they need, and apply_waiting_sync_events
 * replays their rows in its own transaction, deleting those that applied or were refused.
 */
#include "core/store_facade/sync_apply/waiting_events.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include <fmt/format.h>

#include "core/change_transaction.hpp"
#include "core/json/record_description.hpp"
#include "core/records/item_json.hpp"
#include "core/records/sync_json.hpp"
#include "core/store_facade/sync_apply/event_operations.hpp"
#include "core/store_facade/sync_apply/record_savepoint.hpp"
#include "core/store_facade/sync_apply/snapshot_writer.hpp"
#include "core/timestamps.hpp"

namespace marlinde {
namespace {

// Starts with a semicolon because it is appended to a reason, both in join and in begin_item.
constexpr std::string_view kNoRoomNote = "; no more changes can wait for their files on this device";

// The snapshot flag decides how the record is parsed later, as an item or as an event, so it must
// match the serializer that produced the text.
Result<void> insert_waiting(DbLock& db, std::string_view item_id, const std::optional<std::int64_t>& server_seq,
                            const std::optional<std::string>& client_op_id, const std::optional<std::string>& device_id,
                            bool snapshot, std::string_view record) {
    auto stmt = TRY(db->prepare_cached(
        "insert into sync_waiting_events (item_id, server_seq, client_op_id, device_id, snapshot, record, held_at) "
        "values (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    TRY(stmt.bind(1, item_id));
    // A snapshot item has no server sequence, and its absence is stored as SQL null.
    if (server_seq)
        TRY(stmt.bind(2, *server_seq));
    else
        TRY(stmt.bind(2, sql::Null{}));
    TRY(stmt.bind(3, client_op_id));
    TRY(stmt.bind(4, device_id));
    TRY(stmt.bind(5, std::int64_t{snapshot ? 1 : 0}));
    TRY(stmt.bind(6, record));
    TRY(stmt.bind(7, std::string_view(now_timestamp())));
    return stmt.run();
}

// The record holds only the SyncEvent. The device id sits beside it in PulledSyncEvent, so it gets
// its own column and is put back at replay.
Result<void> hold_event(DbLock& db, const PulledSyncEvent& pulled) {
    const SyncEvent& event = pulled.event;
    std::string record;
    serialize_sync_event(event, record);
    return context(
        insert_waiting(db, event.entity_id, event.server_seq, event.client_op_id, pulled.device_id, false, record),
        "hold a sync event until its file comes");
}

// One waiting change as stored.
struct WaitingRow {
    std::int64_t id = 0;
    bool snapshot = false;
    std::string record;
    std::optional<std::string> device_id;
};

// Reads every row into memory before returning, so the caller can delete rows while it walks the
// list without a select still open on the table. The order comes from id, not from held_at.
Result<std::vector<WaitingRow>> waiting_rows(DbLock& db, std::string_view item_id) {
    auto stmt = TRY(db->prepare_cached(
        "select id, snapshot, record, device_id from sync_waiting_events where item_id = ?1 order by id"));
    TRY(stmt.bind(1, item_id));
    std::vector<WaitingRow> rows;
    while (TRY(stmt.step()))
        rows.push_back({TRY(stmt.row().integer_at(0)), TRY(stmt.row().integer_at(1)) != 0, TRY(stmt.row().text_at(2)),
                        TRY(stmt.row().optional_text_at(3))});
    return rows;
}

// A record that cannot be read yields no files to ask for. The replay parses it again and deals
// with the error there.
std::vector<ItemAsset> assets_of(const WaitingRow& row) {
    if (row.snapshot) {
        auto item = json::read_text<ConsumableItem>(row.record);
        return item ? std::move(item->assets) : std::vector<ItemAsset>();
    }
    auto event = json::read_text<SyncEvent>(row.record);
    if (!event) return {};
    return pulled_event_assets(PulledSyncEvent(std::move(*event)));
}

Result<void> remove_row(DbLock& db, std::int64_t id) {
    auto stmt = TRY(db->prepare_cached("delete from sync_waiting_events where id = ?1"));
    TRY(stmt.bind(1, id));
    return stmt.run();
}

// Removes the item's own row and none of its changes, so it is called only after the replay has
// removed each of them.
Result<void> remove_item(DbLock& db, std::string_view item_id) {
    auto stmt = TRY(db->prepare_cached("delete from sync_waiting_items where item_id = ?1"));
    TRY(stmt.bind(1, item_id));
    return stmt.run();
}

// Another failed ask: its reason, and when the next ask is due.
Result<void> count_failed_ask(DbLock& db, std::string_view item_id, std::string_view why, std::int64_t now) {
    auto read = TRY(db->prepare_cached("select failed_asks from sync_waiting_items where item_id = ?1"));
    TRY(read.bind(1, item_id));
    // An item without a row no longer waits, so there is nothing to count.
    if (!TRY(read.step())) return ok();
    // begin_item stores 1, so the first replay that still lacks the file makes it 2.
    const std::int64_t asks = TRY(read.row().integer_at(0)) + 1;
    auto update = TRY(db->prepare_cached(
        "update sync_waiting_items set reason = ?1, failed_asks = ?2, next_ask_at = ?3 where item_id = ?4"));
    // The count is capped before the cast to int so that a huge stored value cannot overflow it.
    // The delay has long been flat at 1000, so the cap changes no result.
    TRY(update.bind_values(
        why, asks, now + next_ask_delay_seconds(static_cast<int>(std::min<std::int64_t>(asks, 1000))), item_id));
    return update.run();
}

// What the transaction of one attempt did.
struct Attempt {
    WaitingOutcome outcome;
    bool abandoned = false;  // a quick attempt met a change that failed
};

// Makes one attempt over all the items in a single transaction. Every return before the commit
// leaves that transaction uncommitted, and the careful rerun relies on finding the rows as they
// were.
Result<Attempt> apply_waiting_once(LocalStore& store, const SyncSignIn* sign_in, std::span<const std::string> item_ids,
                                   PulledAssetFiles* files, std::int64_t now, RecordCare care) {
    auto db = TRY(store.lock());
    TRY(require_database_in_place(db));
    auto tx = TRY(context(sql::Transaction::begin(*db, sql::Transaction::Kind::Immediate),
                          "begin apply waiting sync events transaction"));
    // Checked once the write transaction is open, so no other writer can change the stored sign-in
    // between this check and the commit.
    if (sign_in) TRY(check_sync_sign_in(db, *sign_in));
    Attempt attempt;
    SnapshotWriter writer(db, files, care);
    for (const std::string& item_id : item_ids) {
        std::optional<std::string> still;  // why the item waits on
        for (const WaitingRow& row : TRY(waiting_rows(db, item_id))) {
            Result<void> applied = ok();
            std::optional<PulledSyncEvent> pulled;
            if (row.snapshot) {
                auto item = json::read_text<ConsumableItem>(row.record);
                // When careful, the writer records a refusal itself and can return success, so a
                // refused snapshot item then takes the same path as an applied one and its row is
                // removed.
                applied = item ? writer.record("item", item_id, [&] { return writer.item(*item); })
                               : Result<void>(Error("read waiting snapshot item", std::move(item).error())
                                                  .with_kind(ErrorKind::BadSyncEvent));
                // Gives up everything done so far, including items that applied cleanly, because
                // the careful attempt starts over from the first item.
                if (writer.abandoned) return Attempt{{}, true};
            } else if (auto event = json::read_text<SyncEvent>(row.record); event) {
                pulled.emplace(std::move(*event));
                pulled->device_id = row.device_id;
                applied = apply_record(db, care, [&] { return apply_pulled_event(db, pulled->event, files); });
            } else {
                applied = Error("read waiting sync event", std::move(event).error()).with_kind(ErrorKind::BadSyncEvent);
            }
            if (!applied) {
                const Error& error = applied.error();
                // A newer version's change waits as well: an update applies it.
                if (error.is(ErrorKind::AwaitingFile) || error.is(ErrorKind::NewerSyncEvent)) {
                    // Stopping here keeps this row and all later ones of the item, which preserves
                    // their order. With rows 4, 5 and 6 where 5 lacks its file, 4 is applied and
                    // deleted while 5 and 6 stay.
                    still = error.joined();
                    break;
                }
                // A failure that is not the record's own ends the whole call, and no item's
                // progress is committed.
                if (!is_record_failure(error)) return std::move(applied).error();
                if (care == RecordCare::Quick) return Attempt{{}, true};
                if (pulled) {
                    auto refused = refusal_of(*pulled, error.joined());
                    // Recorded in the same transaction that removes the waiting row, so the change
                    // cannot vanish without its refusal being kept.
                    TRY(record_refused_sync_event(db, refused));
                    attempt.outcome.refused.push_back(std::move(refused));
                }
            }
            // Applied and refused changes both arrive here. Removing the row together with the
            // change's effects means a later pass cannot apply it twice.
            TRY(context(remove_row(db, row.id), "remove an applied waiting sync event"));
            ++attempt.outcome.applied;
        }
        if (still)
            TRY(context(count_failed_ask(db, item_id, *still, now), "count a failed ask for a waiting file"));
        else
            TRY(context(remove_item(db, item_id), "end the wait of an item"));
    }
    TRY(context(tx.commit(), "commit apply waiting sync events transaction"));
    // Refusals are merged and logged only after the commit, so an abandoned attempt or a failed
    // commit logs none.
    for (auto& refused : writer.refused) attempt.outcome.refused.push_back(std::move(refused));
    for (const auto& refused : attempt.outcome.refused) log_refused_sync_event(refused);
    return attempt;
}

}  // namespace

std::int64_t next_ask_delay_seconds(int failed_asks) {
    // Up to 9 failed asks give 0, so the item is due again at once. 10 gives 60 seconds, 11 gives
    // 120 and 20 gives 61440; 21 would give 122880 and is cut to a day, 86400.
    if (failed_asks < kAsksEveryPass) return 0;
    constexpr std::int64_t kDay = 24 * 60 * 60;
    // The limit of 20 keeps the shift within 64 bits; 60 shifted by 20 is already far beyond a
    // day.
    const int doublings = std::min(failed_asks - kAsksEveryPass, 20);
    return std::min<std::int64_t>(std::int64_t{60} << doublings, kDay);
}

std::int64_t waiting_clock_now() {
    // Wall clock time is needed because next_ask_at is stored and compared in later runs, where a
    // steady clock's reading would mean nothing.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Result<WaitingChanges> WaitingChanges::load(DbLock& db) {
    auto read = [&]() -> Result<WaitingChanges> {
        WaitingChanges waiting;
        auto count = TRY(db->prepare_cached("select count(*) from sync_waiting_events"));
        TRY(count.step());
        waiting.events_ = static_cast<std::size_t>(TRY(count.row().integer_at(0)));
        // Skipping the items is sound because begin writes an item's row together with its first
        // change, so no changes means no waiting items.
        if (waiting.events_ == 0) return waiting;
        auto items = TRY(db->prepare_cached("select item_id from sync_waiting_items"));
        while (TRY(items.step())) waiting.items_.insert(TRY(items.row().text_at(0)));
        return waiting;
    };
    return context(read(), "read waiting sync events");
}

// Does not check that the item waits; the caller asks waits() first. An empty optional means the
// change was held, and a text is the reason to refuse it.
Result<std::optional<std::string>> WaitingChanges::join(DbLock& db, const PulledSyncEvent& pulled) {
    // With 9999 changes held, one more is accepted; at 10000 the next is refused.
    if (events_ >= kMostWaitingEvents)
        return std::optional<std::string>("it follows a change of its item that waits for its file" +
                                          std::string(kNoRoomNote));
    TRY(hold_event(db, pulled));
    ++events_;
    return std::optional<std::string>();
}

Result<std::optional<std::string>> WaitingChanges::begin_item(DbLock& db, std::string_view item_id,
                                                              std::string_view why, std::int64_t now) {
    // Tested before any write, so a refused change leaves neither an item row nor an event row.
    if (items_.size() >= kMostWaitingItems || events_ >= kMostWaitingEvents)
        return std::optional<std::string>(std::string(why) + std::string(kNoRoomNote));
    auto stmt = TRY(db->prepare_cached(
        "insert into sync_waiting_items (item_id, reason, failed_asks, next_ask_at) values (?1, ?2, 1, ?3)"));
    // The pull that found the file missing counts as the first failed ask. Its delay is 0, so the
    // item is due again from `now`.
    TRY(stmt.bind_values(item_id, why, now + next_ask_delay_seconds(1)));
    TRY(context(stmt.run(), "begin the wait of an item for its file"));
    items_.insert(std::string(item_id));
    // Counts the change that begin inserts right after this, so begin must not count it again.
    ++events_;
    return std::optional<std::string>();
}

Result<std::optional<std::string>> WaitingChanges::begin(DbLock& db, const PulledSyncEvent& pulled,
                                                         std::string_view why, std::int64_t now) {
    auto refused = TRY(begin_item(db, pulled.event.entity_id, why, now));
    if (refused) return refused;
    TRY(hold_event(db, pulled));
    return std::optional<std::string>();
}

Result<std::optional<std::string>> WaitingChanges::begin(DbLock& db, const ConsumableItem& snapshot_item,
                                                         std::string_view why, std::int64_t now) {
    auto refused = TRY(begin_item(db, snapshot_item.id, why, now));
    if (refused) return refused;
    std::string record;
    serialize_consumable_item(snapshot_item, record);
    // The three nulls stand for sequence, operation and device, which a snapshot item lacks.
    TRY(context(insert_waiting(db, snapshot_item.id, std::nullopt, std::nullopt, std::nullopt, true, record),
                "hold a snapshot item until its file comes"));
    return std::optional<std::string>();
}

Result<WaitingItemIds> waiting_item_ids(LocalStore& store) {
    auto db = TRY(store.lock());
    auto read = [&]() -> Result<WaitingItemIds> {
        auto stmt = TRY(db->prepare_cached("select item_id from sync_waiting_items"));
        WaitingItemIds ids;
        while (TRY(stmt.step())) ids.insert(TRY(stmt.row().text_at(0)));
        return ids;
    };
    return context(read(), "read the items waiting for their files");
}

Result<std::vector<WaitingItem>> list_due_waiting_items(LocalStore& store, std::int64_t now) {
    auto db = TRY(store.lock());
    auto list = [&]() -> Result<std::vector<WaitingItem>> {
        // An item whose time equals `now` is due. The subquery sorts by each item's oldest waiting
        // change, so retries do not alter its place.
        auto stmt = TRY(
            db->prepare_cached("select w.item_id from sync_waiting_items w where w.next_ask_at <= ?1 "
                               "order by (select min(e.id) from sync_waiting_events e where e.item_id = w.item_id)"));
        TRY(stmt.bind(1, now));
        std::vector<WaitingItem> due;
        while (TRY(stmt.step())) due.push_back({TRY(stmt.row().text_at(0)), {}});
        for (WaitingItem& item : due) {
            std::unordered_set<std::string> seen;
            // Several changes of an item may name the same file. The first mention is kept and
            // later ones are dropped by id, so each file is listed once per item.
            for (const WaitingRow& row : TRY(waiting_rows(db, item.item_id)))
                for (ItemAsset& asset : assets_of(row))
                    if (seen.insert(asset.id).second) item.assets.push_back(std::move(asset));
        }
        return due;
    };
    return context(list(), "list the items due to ask for their files");
}

Result<WaitingOutcome> apply_waiting_sync_events(LocalStore& store, const SyncSignIn* sign_in,
                                                 std::span<const std::string> item_ids, PulledAssetFiles* files,
                                                 std::int64_t now) {
    // Without items there is no transaction, and the sign-in is not checked either.
    if (item_ids.empty()) return WaitingOutcome{};
    // The quick attempt bets that no record fails. If one does, its outcome is dropped and the
    // careful attempt takes the lock anew, checks the sign-in again and rereads the rows.
    auto quick = TRY(apply_waiting_once(store, sign_in, item_ids, files, now, RecordCare::Quick));
    if (!quick.abandoned) return std::move(quick.outcome);
    return std::move(TRY(apply_waiting_once(store, sign_in, item_ids, files, now, RecordCare::Careful)).outcome);
}

}  // namespace marlinde
