// Times the sync side of the store next to its floor: the same statements,
// recorded from our connection, run through the raw SQLite C API in the same
// transactions. Scenarios: the sync status over 20k pending entries, one
// 500-event pull page against journals of growing size (and one with five
// of its changes waiting for their files), and a 100k-item snapshot into an
// empty and into a populated store.
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_data.hpp"
#include "bench_report.hpp"
#include "core/records/sync_records.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/sync/journal_exchange.hpp"
#include "core/store_facade/sync/sync_status.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "core/store_facade/sync_apply/snapshot.hpp"
#include "core/timestamps.hpp"
#include "sql_replay.hpp"

namespace marlinde::bench {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t kStatusPending = 20000;
constexpr std::size_t kPageSize = 500;
constexpr std::size_t kPageStoreItems = 10000;
// add_journal and pull_page both go by this value: rows 0, 100, 200 and so on are pending and have
// no server sequence, so a journal of 10000 rows keeps 100 pending. With two different values,
// echoed entries would carry sequences the journal did not give them.
constexpr std::size_t kPagePendingEvery = 100;  // of the page's journal
constexpr std::size_t kSnapshotItems = 100000;

void run_sql(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), message ? message : "?");
        std::abort();
    }
}

// A fully migrated store file without content of its own.
void create_empty_store(const fs::path& path) {
    // Rows left by an earlier run in the same work directory would be added to the ones generated
    // now, and the pending count checked in the runs would no longer fit.
    remove_database(path);
    (void)expect(open_local_store_at(path), "create store");
}

// A fixed start instead of the clock, so that each run of the bench generates the same timestamps
// and sort keys.
TimePoint bench_epoch() { return TimePoint(std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}.time_since_epoch()); }

std::string timestamp(std::size_t offset_ms) {
    return format_timestamp(bench_epoch() + std::chrono::milliseconds(offset_ms));
}

// The id follows from the row number alone, zero-padded to 32 hex digits: row 31 ends in 1f.
// pull_page uses this to name journal rows again without reading the database.
std::string op_id(std::size_t n) { return fmt::format("op_{:032x}", n); }

std::string compact(const json& value) { return value.dump(); }

json item_create_payload(const std::string& id, const std::string& time) {
    // The empty list is spelled out as json::array(), and nullptr becomes a JSON null. The sort
    // key puts the time before the id, so the id decides only between equal times.
    return {{"assets", json::array()},
            {"body", "bench note " + id + " meeting notes about the plan"},
            {"bodyFormat", "plain"},
            {"createdAt", time},
            {"id", id},
            {"kind", "plain"},
            {"queueId", "inbox"},
            {"sortKey", time + ":" + id},
            {"source", "desktop"},
            {"spaceId", "space_general"},
            {"spaceName", "General"},
            {"starredAt", nullptr},
            {"status", "inbox"},
            {"updatedAt", time}};
}

// Appends `count` journal rows on items of `item_ids`, written as the store
// writes them; every `pending_every`-th row stays pending, the others are
// synced with increasing server sequence numbers.
void add_journal(const fs::path& path, const std::vector<std::string>& item_ids, std::size_t count,
                 std::size_t pending_every) {
    sqlite3* db = open_raw(path.string());
    // One transaction holds all the rows. Without it each insert would be a commit of its own,
    // which would make a journal of a million rows very slow to build.
    run_sql(db, "begin");
    sqlite3_stmt* stmt = nullptr;
    const char* sql =
        "insert into op_log (id, entity_type, entity_id, op_type, payload, created_at, client_op_id, payload_version, "
        "sync_status, server_seq, synced_at) values (?1, 'item', ?2, ?3, ?4, ?5, ?1, ?6, ?7, ?8, ?9)";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) std::abort();
    static constexpr std::array<const char*, 4> kOps{"item.update_body", "item.update_star", "item.reorder",
                                                     "item.create"};
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = op_id(i);
        // The prime step scatters neighbouring rows over the items: with 10000 ids, rows 0, 1 and
        // 2 go to 0, 7919 and 5838, and 10000 rows in a row reach each item once. The list must
        // not be empty, or the remainder would divide by zero.
        const std::string& item = item_ids[(i * 7919) % item_ids.size()];
        const std::string time = timestamp(i);
        const std::string op = kOps[i % kOps.size()];
        json payload;
        if (op == "item.update_body")
            payload = {{"body", "edited body " + std::to_string(i)}, {"updatedAt", time}};
        else if (op == "item.update_star")
            payload = {{"starredAt", time}, {"updatedAt", time}};
        else if (op == "item.reorder")
            payload = {
                {"queueId", "inbox"}, {"sortKey", time + ":r"}, {"spaceId", "space_general"}, {"updatedAt", time}};
        else
            payload = item_create_payload(item, time);
        const std::string text = compact(payload);
        // Zero means that no row is pending, and it has to be caught before the remainder is
        // taken. One makes all rows pending.
        const bool pending = pending_every > 0 && i % pending_every == 0;
        sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, item.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, op.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 5, time.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 6, op == "item.reorder" ? 2 : 6);
        sqlite3_bind_text(stmt, 7, pending ? "pending" : "synced", -1, SQLITE_STATIC);
        if (pending) {
            // The nulls are bound explicitly because sqlite3_reset keeps the old bindings: row 100
            // would otherwise take over the sequence and time of row 99.
            sqlite3_bind_null(stmt, 8);
            sqlite3_bind_null(stmt, 9);
        } else {
            // The sequence is the row number plus one, so a pending row leaves a gap: with every
            // 100th row pending, 1, 101 and 201 are missing. pull_page counts on this formula.
            sqlite3_bind_int64(stmt, 8, static_cast<sqlite3_int64>(i + 1));
            sqlite3_bind_text(stmt, 9, time.c_str(), -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            std::fprintf(stderr, "journal insert: %s\n", sqlite3_errmsg(db));
            std::abort();
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    run_sql(db, "commit");
    close_raw(db);
}

std::vector<std::string> item_ids_of(const fs::path& path) {
    sqlite3* db = open_raw(path.string());
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "select id from items order by rowid", -1, &stmt, nullptr);
    std::vector<std::string> ids;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    close_raw(db);
    return ids;
}

// One page as another device would send it: edits, stars, reorders, deletes,
// restores, moves and new items over the store's items, a few of them this
// device's own entries coming back, the others' server sequences after the
// journal's.
std::vector<SyncEvent> pull_page(const std::vector<std::string>& item_ids, std::size_t journal_size) {
    std::vector<SyncEvent> page;
    // The last digit of i picks the kind of event, which makes the mix exact: of 500 events 150
    // edit a body, 100 change a star, and 50 each are reorders, deletes or restores, moves, new
    // items and own entries.
    for (std::size_t i = 0; i < kPageSize; ++i) {
        // Another prime step than the journal's. With 10000 items it moves on by 4729 places each
        // time, so the 500 events pick 500 different items.
        const std::string& item = item_ids[(i * 104729) % item_ids.size()];
        const std::string time = timestamp(journal_size + i);
        // Times and sequences continue where the journal stops: after 10000 rows, event 0 gets
        // sequence 10001 and event 499 gets 10500. The r in op_remote_ is not a hex digit, so
        // these ids cannot equal one from op_id.
        SyncEvent event{.client_op_id = fmt::format("op_remote_{:026x}", i),
                        .entity_type = "item",
                        .entity_id = item,
                        .op_type = "item.update_body",
                        .payload_version = 6,
                        .payload = {},  // set below
                        .client_created_at = time,
                        .server_seq = static_cast<std::int64_t>(journal_size + i + 1)};
        json payload;
        switch (i % 10) {
            case 0:
            case 1:
            case 2: payload = {{"body", "remote body " + std::to_string(i)}, {"updatedAt", time}}; break;
            case 3:
            case 4:
                event.op_type = "item.update_star";
                payload = {{"starredAt", i % 4 == 0 ? json(nullptr) : json(time)}, {"updatedAt", time}};
                break;
            case 5:
                event.op_type = "item.reorder";
                event.payload_version = 2;
                payload = {
                    {"queueId", "inbox"}, {"sortKey", time + ":p"}, {"spaceId", "space_general"}, {"updatedAt", time}};
                break;
            case 6:
                // Deletes come at 6, 26, 46 and restores at 16, 36, 56. They pick different items,
                // so no restore undoes a delete of the same page. The payload below holds the
                // fields of both kinds.
                event.op_type = i % 20 == 6 ? "item.delete" : "item.restore";
                payload = {{"deletedAt", time}, {"purgeAfter", time}, {"restoredAt", time}};
                break;
            case 7:
                event.op_type = "item.update_space";
                payload = {{"fromSpaceId", "space_general"}, {"toSpaceId", "space_general"}, {"updatedAt", time}};
                break;
            case 8:
                event.op_type = "item.create";
                // The id is replaced before the payload is built, because the payload repeats it
                // in id, body and sortKey.
                event.entity_id = fmt::format("item_remote_{:08}", i);
                payload = item_create_payload(event.entity_id, time);
                break;
            default:
                // This device's own entry coming back, under the sequence it
                // was acknowledged with (add_journal's).
                if (journal_size > 0) {
                    // For a journal of 10000 rows, i = 9 gives row 279, which add_journal synced
                    // under 280, so this event stands between 10009 and 10011 with a much lower
                    // sequence. A pending row has no sequence to send back. An empty journal has
                    // no rows to echo, so the event stays a remote one.
                    const std::size_t own = (i * 31) % journal_size;
                    event.client_op_id = op_id(own);
                    if (own % kPagePendingEvery != 0) event.server_seq = static_cast<std::int64_t>(own + 1);
                }
                payload = {{"body", "echo"}, {"updatedAt", time}};
        }
        // Spelled with its full namespace because json alone names the nlohmann type here.
        event.payload = marlinde::json::JsonValueText(payload);
        page.push_back(std::move(event));
    }
    return page;
}

// The page with `count` of its new items each naming an attachment whose
// file has not come: they wait for it, the rest applies.
std::vector<PulledSyncEvent> page_waiting_for_files(const std::vector<SyncEvent>& page, std::size_t count) {
    std::vector<PulledSyncEvent> pulled(page.begin(), page.end());
    // New items are taken in page order, so a count of 5 changes the events at 8, 18, 28, 38 and
    // 48. The count runs down to zero and the remaining events keep their payloads.
    for (PulledSyncEvent& event : pulled) {
        if (count == 0) break;
        if (event.event.op_type != "item.create") continue;
        json payload = *event.event.payload.parse();
        const std::string& item = event.event.entity_id;
        const std::string asset = "asset_" + item;
        payload["assets"] = {{{"id", asset},
                              {"itemId", item},
                              {"kind", "image"},
                              {"captureMode", "paste"},
                              {"mimeType", "image/png"},
                              {"filename", asset + ".png"},
                              {"relativePath", "assets/items/" + item + "/" + asset + ".png"},
                              {"sizeBytes", 3},
                              {"sha256", std::string(64, 'a')},
                              {"width", 1},
                              {"height", 1},
                              {"createdAt", event.event.client_created_at}}};
        event.event.payload = marlinde::json::JsonValueText(payload);
        --count;
    }
    return pulled;
}

// A file store that has none of the files.
class NoFiles final : public PulledAssetFiles {
public:
    // The answer does not depend on the asset, so the path, size and hash written by
    // page_waiting_for_files need not describe a real file.
    Result<Availability> availability(const ItemAsset&) override { return Availability::Unavailable; }
    Result<void> place(const ItemAsset&) override { return ok(); }
};

// Items refer to spaces and spaces to types by generated id, so the remainders must match the loop
// counts: item 123 goes to space 23, which belongs to type 3.
SyncSnapshot snapshot_of(std::size_t item_count) {
    SyncSnapshot snapshot{
        .payload_version = 6, .created_at = timestamp(0), .space_types = {}, .spaces = {}, .items = {}};
    for (int t = 0; t < 10; ++t)
        snapshot.space_types.push_back({fmt::format("space_type_bench_{}", t), fmt::format("Bench type {}", t),
                                        100 + t * 10, SpaceStatus::Active, false, timestamp(t), timestamp(t),
                                        std::nullopt});
    for (int s = 0; s < 50; ++s)
        snapshot.spaces.push_back({fmt::format("space_bench_{:02}", s), fmt::format("Bench space {}", s),
                                   fmt::format("space_type_bench_{}", s % 10), SpaceStatus::Active, false, timestamp(s),
                                   timestamp(s), std::nullopt});
    snapshot.items.reserve(item_count);
    // The properties repeat with different periods and so combine: item 0 is a deleted, starred
    // question with an attachment. Of 100000 items 5000 are deleted. Status, deletion time and
    // purge time go by the same test and must change together, as must kind and queue.
    for (std::size_t i = 0; i < item_count; ++i) {
        const std::string id = fmt::format("item_snap_{:08}", i);
        const std::string time = timestamp(i);
        ConsumableItem item{.id = id,
                            .body = fmt::format("snapshot note {} about the weekly plan and the budget", i),
                            .body_format = "plain",
                            .status = i % 20 == 0 ? ItemStatus::Deleted : ItemStatus::Inbox,
                            .kind = i % 7 == 0 ? ItemKind::Question : ItemKind::Plain,
                            .queue_id = i % 7 == 0 ? QueueId::Questions : QueueId::Inbox,
                            .space_id = fmt::format("space_bench_{:02}", i % 50),
                            .space_name = "",
                            .sort_key = time + ":" + id,
                            .source = "desktop",
                            .created_at = time,
                            .updated_at = time,
                            .deleted_at = i % 20 == 0 ? std::optional<std::string>(time) : std::nullopt,
                            .purge_after = i % 20 == 0 ? std::optional<std::string>(time) : std::nullopt,
                            .starred_at = i % 9 == 0 ? std::optional<std::string>(time) : std::nullopt,
                            .assets = {}};
        if (i % 10 == 0)
            item.assets.push_back({.id = "asset_" + id,
                                   .item_id = id,
                                   .kind = "image",
                                   .capture_mode = CaptureMode::Paste,
                                   .mime_type = "image/png",
                                   .filename = "asset_" + id + ".png",
                                   .relative_path = "assets/items/" + id + "/asset_" + id + ".png",
                                   .size_bytes = 2048,
                                   .sha256 = std::string(64, 'c'),
                                   .width = 640,
                                   .height = 480,
                                   .created_at = time});
        snapshot.items.push_back(std::move(item));
    }
    return snapshot;
}

// `database` gives the file one iteration runs on (a fresh copy where the
// call changes the store in a way a second call would not repeat).
struct Case {
    std::string name;
    std::size_t size;
    int iterations;
    // Called three times for each iteration: for the recording, for our timed run and for the
    // replay. The calls lie outside the timed part, so copying a large file does not show in the
    // figures.
    std::function<fs::path()> database;
    std::function<void(LocalStore&)> run;
};

sqlite3* raw_connection(LocalStore& store) {
    auto lock = expect(store.lock(), "lock store");
    return (*lock).raw();
}

// Works in two rounds: the first records which statements the call runs, the second times the call
// and then the replay of one recording. Recording stays out of the timing, so its cost does not
// count against our side.
Row measure(const Case& c) {
    std::fprintf(stderr, "  %s (%zu)\n", c.name.c_str(), c.size);
    std::vector<StatementList> runs;
    for (int i = 0; i < c.iterations; ++i) {
        auto store = expect(open_local_store_at(c.database()), "open store");
        // Attached after the store is open, so that statements from opening it are not replayed.
        // It is declared after the store and therefore goes away first, while the connection still
        // exists.
        StatementRecorder recorder(raw_connection(store));
        recorder.next_run();
        c.run(store);
        runs.push_back(std::move(recorder.take_runs().front()));
    }
    // Ours and the floor in turns, so that a change in the machine's load
    // meets both alike.
    std::vector<double> ours;
    std::vector<double> raw;
    std::uint64_t checksum = 0;
    for (const auto& statements : runs) {
        {
            // The block closes our store before the file is opened raw or, in the cases that use
            // copies, replaced by a new copy.
            auto store = expect(open_local_store_at(c.database()), "open store");
            ours.push_back(time_once([&] { c.run(store); }));
        }
        // The raw side gets its own call to database(), because inserts replayed on the file our
        // run has just changed would meet rows that are already there.
        sqlite3* db = open_raw(c.database().string());
        raw.push_back(time_once([&] { checksum += replay(db, statements); }));
        close_raw(db);
    }
    if (checksum == 42) std::fprintf(stderr, " ");  // keeps the reads
    return {c.name, c.size, median(ours), median(raw)};
}

}  // namespace
}  // namespace marlinde::bench

int main(int argc, char** argv) {
    using namespace marlinde;
    using namespace marlinde::bench;
    fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "marlinde-sync-bench";
    std::vector<std::size_t> journal_sizes;
    for (int i = 2; i < argc; ++i) journal_sizes.push_back(std::stoul(argv[i]));
    if (journal_sizes.empty()) journal_sizes = {10000, 100000, 1000000};
    fs::create_directories(work);
    // MARLINDE_BENCH_ONLY=<text> runs only the scenarios whose name contains it.
    const char* only = std::getenv("MARLINDE_BENCH_ONLY");
    // The variable's text is searched for in the short names passed here, not in the row titles:
    // "page" selects the page rows, "journal" selects nothing. Unset or empty, it selects
    // everything.
    auto wanted = [&](std::string_view name) { return !only || name.find(only) != std::string_view::npos; };

    std::vector<Row> rows;
    if (wanted("sync status") || wanted("list pending")) {
        std::fprintf(stderr, "generating %zu pending entries\n", kStatusPending);
        const fs::path base = work / "pending.sqlite";
        create_empty_store(base);
        std::vector<std::string> items;
        // These ids have no rows in items; the journal only needs names to refer to. 20000 entries
        // over 1000 ids make 20 for each.
        for (std::size_t i = 0; i < 1000; ++i) items.push_back(fmt::format("item_{:08}", i));
        add_journal(base, items, kStatusPending, 1);
        auto same = [base] { return base; };
        if (wanted("sync status"))
            rows.push_back(measure({"sync status, pending entries", kStatusPending, 9, same, [](LocalStore& store) {
                                        auto status = expect(get_sync_status(store), "sync status");
                                        if (status.pending_count != static_cast<std::int64_t>(kStatusPending))
                                            std::abort();
                                    }}));
        if (wanted("list pending"))
            rows.push_back(measure({"list pending entries", kStatusPending, 5, same, [](LocalStore& store) {
                                        auto events = expect(list_pending_sync_events(store), "list pending");
                                        if (events.size() != kStatusPending) std::abort();
                                    }}));
    }

    if (wanted("page")) {
        std::fprintf(stderr, "generating %zu items\n", kPageStoreItems);
        const fs::path items_base = work / "page-items.sqlite";
        remove_database(items_base);
        generate_store(items_base, kPageStoreItems);
        const auto item_ids = item_ids_of(items_base);
        for (std::size_t journal : journal_sizes) {
            std::fprintf(stderr, "generating a journal of %zu entries\n", journal);
            const fs::path base = work / fmt::format("page-{}.sqlite", journal);
            copy_database(items_base, base);
            add_journal(base, item_ids, journal, kPagePendingEvery);
            // Shared by pointer because the lambda is copied into a std::function, and the page
            // would be copied along with it. It is built anew for each size, as its sequences
            // start after the journal's.
            auto page = std::make_shared<std::vector<SyncEvent>>(pull_page(item_ids, journal));
            // History rows and new items are written once per store: each run gets its own copy.
            const fs::path run_path = work / "page-run.sqlite";
            // At a million entries and more there are three iterations instead of five: each
            // copies the file three times, so that is 9 copies rather than 15.
            rows.push_back(
                measure({"apply 500-event page, journal", journal, journal >= 1000000 ? 3 : 5,
                         [base, run_path] {
                             copy_database(base, run_path);
                             return run_path;
                         },
                         [page](LocalStore& store) { (void)expect(apply_sync_events(store, *page), "apply page"); }}));
            if (journal == journal_sizes.front()) {
                auto waiting = std::make_shared<std::vector<PulledSyncEvent>>(page_waiting_for_files(*page, 5));
                rows.push_back(measure({"apply 500-event page, 5 wait for files", journal, 5,
                                        [base, run_path] {
                                            copy_database(base, run_path);
                                            return run_path;
                                        },
                                        [waiting](LocalStore& store) {
                                            NoFiles files;
                                            auto outcome =
                                                expect(apply_pulled_sync_events(store, nullptr, *waiting, &files),
                                                       "apply page");
                                            if (outcome.held.size() != 5) std::abort();
                                        }}));
            }
            // The files of one size go before the next is built, so that the disk holds one large
            // journal and its copy at a time. The item store has to stay until the loop is done.
            remove_database(base);
            remove_database(run_path);
        }
        remove_database(items_base);
    }

    if (wanted("snapshot")) {
        std::fprintf(stderr, "building a snapshot of %zu items\n", kSnapshotItems);
        auto snapshot = std::make_shared<SyncSnapshot>(snapshot_of(kSnapshotItems));
        const fs::path empty = work / "snapshot-empty.sqlite";
        const fs::path target = work / "snapshot-target.sqlite";
        const fs::path populated = work / "snapshot-populated.sqlite";
        create_empty_store(empty);
        auto apply = [snapshot](LocalStore& store) { expect(apply_sync_snapshot(store, *snapshot), "apply snapshot"); };
        rows.push_back(measure({"snapshot into an empty store", kSnapshotItems, 3,
                                [empty, target] {
                                    copy_database(empty, target);
                                    return target;
                                },
                                apply}));
        copy_database(empty, populated);
        {
            // Fills the store with the very snapshot that is applied again below. The block closes
            // it before measure opens the file.
            auto store = expect(open_local_store_at(populated), "open store");
            apply(store);
        }
        // No copy here: the file already holds this snapshot, so each run finds the content that
        // the one before it left.
        rows.push_back(
            measure({"snapshot into a populated store", kSnapshotItems, 3, [populated] { return populated; }, apply}));
        for (const auto& path : {empty, target, populated}) remove_database(path);
    }
    print_table(rows, 34);
    return 0;
}
