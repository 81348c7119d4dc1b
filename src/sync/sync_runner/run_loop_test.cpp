/*
 * Drives whole passes over SQLite stores in temporary directories and a fake backend, then checks
 * the order of backend calls, the cursors and acknowledgements, and the rows and files left
 * behind. A device has a store of its own, while backends built over the same fake vault share its
 * events, files and snapshot, which is how a change travels between devices. A common scenario
 * registers two devices with an empty pass, captures on one, passes there to push, and passes on
 * the other to pull. Faults are set through fields of the backend, and the overrides among them
 * must be reset before a normal pass.
 */
#include "sync/sync_runner/run_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <thread>

#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/mutation.hpp"
#include "core/store_facade/items/star.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/open_assets/asset_cleanup.hpp"
#include "core/store_facade/spaces/spaces.hpp"
#include "core/store_facade/sync/journal_exchange.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync/sync_status.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/sync_test_fixture.hpp"
#include "core/testing/temp_dir.hpp"
#include "sync/testing/fake_sync_backend.hpp"

namespace marlinde::sync {
namespace {

using Calls = std::vector<std::string>;

DecodedCaptureAssetDraft text_draft(std::string name, std::string text) {
    DecodedCaptureAssetDraft draft;
    draft.original_filename = std::move(name);
    draft.mime_type = "text/plain";
    draft.bytes.assign(text.begin(), text.end());
    return draft;
}

// One profile in its own directory, signed in as user_1.
class Device {
public:
    // Failures throw because a constructor cannot use the ASSERT macros; the test framework
    // reports the exception as a failed test.
    explicit Device(const std::filesystem::path& dir) : path_(dir / "marlinde.sqlite"), store_(open(path_)) {
        auto signed_in = set_sync_account(store_, SyncAccount{"global", "user_1", "me@example.com"});
        if (!signed_in) throw std::runtime_error(signed_in.error().joined());
    }
    LocalStore& store() { return store_; }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const ItemAsset& asset) const { return path_.parent_path() / asset.relative_path; }

    // Also runs statements that change data, such as the delete of user_id below, to reach states
    // that the store's own functions would not leave.
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        auto db = *store_.lock();
        return marlinde::testing::SqlProbe(*db).rows(sql);
    }
    std::string key(const std::string& name) {
        auto found = rows("select value from sync_state where key = '" + name + "'");
        return found.empty() ? "<none>" : found[0][0];
    }
    // What two converged devices must agree on.
    std::vector<std::vector<std::string>> content() {
        // The queries sort by id, so two devices that received the same rows in a different order
        // still compare equal. The rows of the four tables follow one another in one list.
        auto all = rows(
            "select id, body, status, kind, queue_id, space_id, sort_key, starred_at, deleted_at "
            "from items order by id");
        for (auto& r : rows("select id, name, status, space_type_id from spaces order by id")) all.push_back(r);
        for (auto& r : rows("select id, name, status from space_types order by id")) all.push_back(r);
        for (auto& r : rows("select id, item_id, relative_path, sha256 from item_assets order by id")) all.push_back(r);
        return all;
    }

private:
    static LocalStore open(const std::filesystem::path& path) {
        auto store = open_local_store_at(path);
        if (!store) throw std::runtime_error(store.error().joined());
        return std::move(*store);
    }
    // Must stay declared before store_: members are initialised in declaration order, and the
    // store is opened from this path.
    std::filesystem::path path_;
    LocalStore store_;
};

class SyncRunTest : public ::testing::Test {
protected:
    // The order of these members matters. The directory exists before the device opens its store
    // in it and goes away after the store is destroyed; the vault exists before the backend that
    // shares it.
    marlinde::testing::TempDir tmp;
    std::shared_ptr<testing::FakeVault> vault = std::make_shared<testing::FakeVault>();
    Device device{make_dir("a")};
    testing::FakeSyncBackend backend{vault};

    std::filesystem::path make_dir(const std::string& name) {
        auto dir = tmp / name;
        std::filesystem::create_directories(dir);
        return dir;
    }
    ConsumableItem capture(Device& d, const std::string& body, std::vector<DecodedCaptureAssetDraft> drafts = {}) {
        auto item = capture_item_in_store(d.store(), body, std::nullopt, std::nullopt, "test", drafts);
        if (!item) throw std::runtime_error(item.error().joined());
        return *item;
    }
    // For passes that are expected to succeed, since a failure throws. Tests of a failing pass
    // call run_sync_once directly and look at the error.
    SyncStatus pass(Device& d, testing::FakeSyncBackend& b) {
        auto status = run_sync_once(d.store(), b);
        if (!status) throw std::runtime_error(status.error().joined());
        return *status;
    }
};

TEST_F(SyncRunTest, RefusesBeforeSendingAnything) {
    ASSERT_TRUE(mark_sync_reauth_required(device.store(), "x"));
    EXPECT_EQ(marlinde::testing::failure(run_sync_once(device.store(), backend)), "sign in before running Cloud Sync");

    ASSERT_TRUE(set_sync_account(device.store(), SyncAccount{"global", "user_1", std::nullopt}));
    // Removing the row by hand gives a state that is signed in yet has no user id, which reaches
    // the check behind the signed_in one.
    device.rows("delete from sync_state where key = 'user_id'");
    EXPECT_EQ(marlinde::testing::failure(run_sync_once(device.store(), backend)), "sync user missing");

    ASSERT_TRUE(set_sync_account(device.store(), SyncAccount{"global", "user_1", std::nullopt}));
    ASSERT_TRUE(set_sync_paused(device.store(), true));
    // Taken after pausing, so the comparison below shows that the paused pass itself writes
    // nothing to sync_state.
    auto before = device.rows("select key, value from sync_state order by key");
    auto paused = run_sync_once(device.store(), backend);
    ASSERT_TRUE(paused);
    EXPECT_EQ(*paused, *get_sync_status(device.store()));
    EXPECT_EQ(device.rows("select key, value from sync_state order by key"), before);
    // Covers the three passes above together: none of them reached the server.
    EXPECT_TRUE(backend.calls.empty());
}

TEST_F(SyncRunTest, FirstPassIntoAnEmptyVaultUploadsTheSnapshotThenPushes) {
    auto item = capture(device, "with file", {text_draft("a.txt", "hello")});
    capture(device, "plain");
    auto status = pass(device, backend);

    // The one file goes up twice, first for the snapshot and again ahead of the event that names
    // it. The vault keys files by asset id, so it still holds one. The two captures travel in a
    // single push as sequences 1 and 2, which is why the acknowledged cursor is 2.
    EXPECT_EQ(backend.calls, (Calls{"bootstrap", "upload_asset", "upload_snapshot", "upload_asset", "push_events",
                                    "pull_events", "ack"}));
    EXPECT_EQ(backend.bootstraps[0], (SyncBootstrapRequest{"user_1", std::nullopt}));
    ASSERT_TRUE(vault->snapshot);
    EXPECT_EQ(vault->snapshot->items.size(), 2u);
    EXPECT_EQ(vault->files.size(), 1u);
    EXPECT_EQ(backend.pushed_counts, std::vector<std::size_t>{2});
    // The pushed events come back in the first page; the device skips its own.
    EXPECT_EQ(backend.pull_cursors, std::vector<std::int64_t>{0});
    EXPECT_EQ(backend.acks, std::vector<std::int64_t>{2});
    EXPECT_EQ(status.state, "synced");
    EXPECT_EQ(status.message, "Synced");
    EXPECT_EQ(status.pending_count, 0);
    EXPECT_EQ(status.device_id, "device_1");
    EXPECT_TRUE(status.enabled);
    EXPECT_TRUE(status.last_sync_at);
    EXPECT_EQ(device.rows("select count(*) from items")[0][0], "2");

    // A later pass is not a first pass: no snapshot either way, no push without pending entries.
    backend.calls.clear();
    auto again = pass(device, backend);
    EXPECT_EQ(backend.calls, (Calls{"bootstrap", "pull_events", "ack"}));
    EXPECT_EQ(backend.bootstraps[1].device_id, "device_1");
    EXPECT_EQ(backend.pull_cursors.back(), 2);
    EXPECT_EQ(again.last_pulled_server_seq, 2);
}

TEST_F(SyncRunTest, UnacknowledgedEventsStayPendingAndTheTargetUsesTheHighestAck) {
    // This empty pass gets the registration and the first snapshot out of the way, so that the
    // next one only pushes and pulls.
    pass(device, backend);
    capture(device, "one");
    capture(device, "two");
    capture(device, "three");
    // The vault gets three events but confirms one, so 3 - 1 = 2 stay pending. With the reply's
    // latest forced to 0, only the acknowledged sequence 1 can set the pull's target.
    backend.ack_only_first = 1;
    backend.latest_seq_override = 0;
    backend.page_size = 1;
    backend.pull_cursors.clear();
    auto status = pass(device, backend);
    EXPECT_EQ(status.pending_count, 2);
    // Target 1 (the only ack), reached by the first one-event page.
    EXPECT_EQ(backend.pull_cursors, std::vector<std::int64_t>{0});
    EXPECT_EQ(backend.acks.back(), 1);

    backend.ack_only_first.reset();
    backend.latest_seq_override.reset();
    // The two unconfirmed events are sent again. The vault recognises them and stays at 3 events;
    // had it stored them anew there would be 5.
    status = pass(device, backend);
    EXPECT_EQ(status.pending_count, 0);
    EXPECT_EQ(vault->events.size(), 3u) << "a re-sent event keeps its server sequence";
}

TEST_F(SyncRunTest, PullStopsAtTheTargetAnEmptyPageOrNoProgress) {
    pass(device, backend);
    Device other(make_dir("b"));
    testing::FakeSyncBackend other_backend(vault);
    pass(other, other_backend);
    for (int i = 0; i < 5; ++i) capture(other, "remote " + std::to_string(i));
    pass(other, other_backend);

    // Five events in pages of two: the pull asks from 0, 2 and 4, and the last page brings the
    // single event that takes the cursor to 5.
    backend.page_size = 2;
    backend.pull_cursors.clear();
    pass(device, backend);
    EXPECT_EQ(backend.pull_cursors, (std::vector<std::int64_t>{0, 2, 4}));
    EXPECT_EQ(device.rows("select count(*) from items")[0][0], "5");

    // Cursor already at the target: exactly one page.
    backend.pull_cursors.clear();
    pass(device, backend);
    EXPECT_EQ(backend.pull_cursors, std::vector<std::int64_t>{5});

    // A page of what the device read already while the target is ahead.
    backend.latest_seq_override = 50;
    // events[4] carries server seq 5, which equals the cursor, so the page is not empty yet moves
    // nothing while 45 sequences seem to be missing. Without the progress check the pull would
    // keep asking for the same page.
    backend.pull_reply = SyncPullResponse{{vault->events[4]}, 50};
    auto stuck = run_sync_once(device.store(), backend);
    EXPECT_EQ(marlinde::testing::failure(stuck), "Cloud Sync pull made no progress toward server seq 50");
    EXPECT_EQ(device.key("last_pulled_server_seq"), "5");

    // An empty page ends the pull whatever the target.
    backend.pull_reply = SyncPullResponse{{}, 50};
    // The recorded and acknowledged cursor is 5, what was really read, and not the 50 that the
    // server claims.
    auto ended = pass(device, backend);
    EXPECT_EQ(ended.last_pulled_server_seq, 5);
    EXPECT_EQ(backend.acks.back(), 5);
}

// Server sequences that lie are the server's fault: the pass fails with
// nothing of the page applied and the cursor where it was, and the next
// pass asks again. A server behind the device's cursor fails the pass too.
TEST_F(SyncRunTest, SequencesThatLieFailThePassAndMoveNothing) {
    pass(device, backend);
    Device other(make_dir("b"));
    testing::FakeSyncBackend other_backend(vault);
    pass(other, other_backend);
    capture(other, "one");
    capture(other, "two");
    pass(other, other_backend);
    // Brings the device to cursor 2. The third capture is pushed only after this, so it is the one
    // change the device has yet to read.
    pass(device, backend);
    ASSERT_EQ(device.key("last_pulled_server_seq"), "2");
    auto third = capture(other, "three");
    pass(other, other_backend);

    const SyncEvent next = vault->events[2];  // server seq 3
    // Copies the unread third event and gives the copy another sequence, so a case can lie about
    // the number while the content stays genuine.
    auto at = [&](std::int64_t seq) {
        SyncEvent event = next;
        event.server_seq = seq;
        return PulledSyncEvent(event);
    };
    struct Case {
        const char* label;
        SyncPullResponse page;
        std::string message;
    };
    SyncEvent unnumbered = next;
    unnumbered.server_seq.reset();
    // A page is written as its events followed by the latest sequence it claims. Apart from the
    // last case the claim is the true 3, so the fault lies in the event numbers alone. The
    // messages are fragments, since the test searches for them inside the full error.
    const Case cases[] = {
        {"above the page's latest", {{at(10)}, 3}, "the server sent server seq 10 in a page whose latest"},
        {"the largest sequence", {{at(std::numeric_limits<std::int64_t>::max())}, 3}, "in a page whose latest"},
        {"without a sequence", {{at(3), unnumbered}, 3}, "a change whose server seq cannot be read (op id "},
        {"given to two changes",
         {{at(3),
           [&] {
               // The twin is the second event renumbered to 3, beside the third event that already
               // has 3: one number for two different changes. The device has read the twin's
               // content before, but under sequence 2.
               PulledSyncEvent twin = vault->events[1];
               twin.event.server_seq = 3;
               return twin;
           }()},
          3},
         "the server sent server seq 3 for two different changes"},
        {"at the cursor, never read", {{at(2)}, 3}, "the server's history changed: it sent server seq 2"},
        {"a page behind the cursor", {{}, 1}, "the server's history is behind this device"},
    };
    // The cases share one device without a reset in between. That works only because a failed pass
    // moves nothing, which the last two checks confirm before the next case starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        backend.pull_reply = c.page;
        auto failed = run_sync_once(device.store(), backend);
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().message().find(c.message), std::string::npos) << failed.error().joined();
        EXPECT_EQ(device.key("last_pulled_server_seq"), "2");
        EXPECT_EQ(device.rows("select count(*) from items where id = '" + third.id + "'")[0][0], "0");
    }
    backend.pull_reply.reset();
    // Here the bootstrap reply itself claims 1 against the device's 2, so the pass ends before any
    // pull, as the empty pull_cursors shows.
    backend.latest_seq_override = 1;
    backend.pull_cursors.clear();
    auto behind = run_sync_once(device.store(), backend);
    EXPECT_EQ(marlinde::testing::failure(behind),
              "Cloud Sync stopped: the server's history is behind this device (the server's latest server seq is 1, "
              "this device has read up to 2)");
    EXPECT_TRUE(backend.pull_cursors.empty());

    backend.latest_seq_override.reset();
    // With the overrides gone the same change arrives under its true sequence 3, so none of the
    // failed passes had marked it as read or refused.
    pass(device, backend);
    EXPECT_EQ(device.key("last_pulled_server_seq"), "3");
    EXPECT_EQ(device.rows("select body from items where id = '" + third.id + "'")[0][0], "three");
}

TEST_F(SyncRunTest, NewDeviceIsSeededFromTheSnapshotWithItsFilesFirst) {
    auto item = capture(device, "with file", {text_draft("a.txt", "hello")});
    pass(device, backend);

    Device fresh(make_dir("b"));
    testing::FakeSyncBackend fresh_backend(vault);
    pass(fresh, fresh_backend);
    // The file is fetched once, for the snapshot, although the pull then brings the create event
    // of the same item. The missing push_events shows that applying a snapshot leaves no pending
    // changes on the device.
    EXPECT_EQ(fresh_backend.calls, (Calls{"bootstrap", "download_asset", "pull_events", "ack"}));
    EXPECT_EQ(fresh.content(), device.content());
    EXPECT_TRUE(std::filesystem::exists(fresh.file(item.assets[0])));

    // A device that already has a device id never takes the snapshot again.
    fresh_backend.calls.clear();
    pass(fresh, fresh_backend);
    EXPECT_EQ(fresh_backend.calls, (Calls{"bootstrap", "pull_events", "ack"}));
}

// A snapshot item whose file does not come (an error status, then a server
// that lacks it for a while) waits on the joining device while the rest lands
// and the device counts as bootstrapped; a later pass asks again and brings
// the item whole.
TEST_F(SyncRunTest, ASnapshotItemWaitsForItsFileWhileTheRestLands) {
    auto with_file = capture(device, "with file", {text_draft("a.txt", "hello")});
    capture(device, "plain");
    pass(device, backend);
    // A copy, so that the files can be handed back after the vault is emptied further down.
    const auto files = vault->files;

    Device fresh(make_dir("b"));
    testing::FakeSyncBackend fresh_backend(vault);
    // Strikes a single request. The later passes fail for another reason, because the vault no
    // longer has the file.
    fresh_backend.fail_next.emplace("download_asset", Error("sync endpoint sync-asset-get returned 503"));
    auto first = pass(fresh, fresh_backend);
    // The snapshot's item, and its create that the pull brought after it.
    EXPECT_EQ(first.message, "Synced; 2 change(s) from other devices wait for their files");
    EXPECT_EQ(fresh.rows("select body from items"), (std::vector<std::vector<std::string>>{{"plain"}}));
    EXPECT_EQ(fresh.key("bootstrap_pending"), "<none>");
    // There is one row for the item although two changes wait on it: the reason belongs to the
    // item, not to the change.
    EXPECT_EQ(fresh.rows("select reason from sync_waiting_items"),
              (std::vector<std::vector<std::string>>{
                  {"download sync asset " + with_file.assets[0].id + ": sync endpoint sync-asset-get returned 503"}}));
    vault->files.clear();
    // Two more passes without the file, after the one that got the 503, make the 3 failed asks
    // checked below. The plain item stays the only one in the store throughout.
    for (int lacking = 0; lacking < 2; ++lacking) {
        pass(fresh, fresh_backend);
        EXPECT_EQ(fresh.rows("select count(*) from items")[0][0], "1");
    }
    EXPECT_EQ(fresh.rows("select failed_asks from sync_waiting_items")[0][0], "3");

    vault->files = files;
    fresh_backend.calls.clear();
    auto last = pass(fresh, fresh_backend);
    // One download serves both the waiting snapshot item and its waiting create event.
    EXPECT_EQ(fresh_backend.calls, (Calls{"bootstrap", "download_asset", "pull_events", "ack"}));
    EXPECT_EQ(last.message, "Synced");
    EXPECT_EQ(fresh.content(), device.content());
    EXPECT_TRUE(std::filesystem::exists(fresh.file(with_file.assets[0])));
    EXPECT_EQ(fresh.rows("select count(*) from sync_waiting_events")[0][0], "0");
    EXPECT_EQ(fresh.rows("select count(*) from sync_refused_events")[0][0], "0");
}

TEST_F(SyncRunTest, AFirstSnapshotThatCouldNotBeUploadedIsUploadedByTheNextPass) {
    capture(device, "local");
    backend.fail_next.emplace("upload_snapshot", Error("sync endpoint sync-snapshot-put returned 503"));
    ASSERT_FALSE(run_sync_once(device.store(), backend));
    EXPECT_FALSE(vault->snapshot);
    // The device id was already stored when the upload failed, so its absence can no longer mark a
    // first pass. This flag is what sends the next pass through the bootstrap again.
    EXPECT_EQ(device.key("bootstrap_pending"), "true");

    backend.calls.clear();
    pass(device, backend);
    // No push_events came from the failed pass, since the snapshot precedes the push; both now
    // happen in one pass.
    EXPECT_EQ(backend.calls, (Calls{"bootstrap", "upload_snapshot", "push_events", "pull_events", "ack"}));
    ASSERT_TRUE(vault->snapshot);
    EXPECT_EQ(vault->snapshot->items.size(), 1u);
    backend.calls.clear();
    pass(device, backend);
    EXPECT_EQ(backend.calls, (Calls{"bootstrap", "pull_events", "ack"}));
}

// An event whose second file the server lost waits, and so does the later
// edit of its item: its first file is not put in place, what comes after it
// for other items arrives, and once the file is back the item lands with both
// files and the edit.
TEST_F(SyncRunTest, AnEventMissingItsSecondFileWaitsWithTheLaterChangesOfItsItem) {
    pass(device, backend);
    Device other(make_dir("b"));
    testing::FakeSyncBackend other_backend(vault);
    pass(other, other_backend);
    auto item = capture(other, "two files", {text_draft("1.txt", "one"), text_draft("2.txt", "two")});
    capture(other, "after");
    ASSERT_TRUE(update_item_body_in_store(other.store(), item.id, "two files, edited"));
    pass(other, other_backend);
    // extract takes the entry out whole, so the very same file can be put back later.
    auto lost = vault->files.extract(item.assets[1].id);

    // The vault holds three changes in this order: the create with two files, the create of
    // "after", the edit. The first and third wait while the second lands, so a waiting item holds
    // back its own later changes but not those of others.
    auto status = pass(device, backend);
    EXPECT_EQ(status.message, "Synced; 2 change(s) from other devices wait for their files");
    EXPECT_FALSE(std::filesystem::exists(device.file(item.assets[0])));
    EXPECT_EQ(device.rows("select body from items"), (std::vector<std::vector<std::string>>{{"after"}}));
    // The cursor moves past the waiting changes, so the server is not asked for those events
    // again; the next pass completes them from what the device has kept.
    EXPECT_EQ(device.key("last_pulled_server_seq"), other.key("last_pulled_server_seq"));
    EXPECT_EQ(device.rows("select item_id, reason from sync_waiting_items"),
              (std::vector<std::vector<std::string>>{
                  {item.id, "sync asset " + item.assets[1].id + " is missing from remote storage"}}));

    vault->files.insert(std::move(lost));
    status = pass(device, backend);
    EXPECT_EQ(status.message, "Synced");
    EXPECT_EQ(device.content(), other.content());
    for (const auto& asset : item.assets) EXPECT_TRUE(std::filesystem::exists(device.file(asset))) << asset.id;
}

// A file whose request failed makes its change wait; the files of the same
// change that came are kept for the next pass, which fetches only the one it
// lacked.
TEST_F(SyncRunTest, FilesFetchedBeforeAFileFailedAreNotFetchedAgain) {
    pass(device, backend);
    Device other(make_dir("b"));
    testing::FakeSyncBackend other_backend(vault);
    pass(other, other_backend);
    auto item = capture(other, "three files",
                        {text_draft("1.txt", "one"), text_draft("2.txt", "two"), text_draft("3.txt", "three")});
    pass(other, other_backend);

    std::vector<std::string> fetched;
    backend.on_download = [&](const ItemAsset& asset) {
        fetched.push_back(asset.id);
        // Set while the second download is under way, the failure strikes the third request before
        // its hook runs. So two ids are recorded, two files arrive, and the third is the one still
        // lacking.
        if (fetched.size() == 2) backend.fail_next.emplace("download_asset", Error("connection reset"));
    };
    pass(device, backend);
    EXPECT_EQ(fetched.size(), 2u);
    EXPECT_EQ(device.rows("select count(*) from items")[0][0], "0");

    fetched.clear();
    pass(device, backend);
    // Only the third file is asked for; the first two come from what the earlier pass kept.
    EXPECT_EQ(fetched, std::vector<std::string>{item.assets[2].id});
    for (const auto& asset : item.assets) EXPECT_TRUE(std::filesystem::exists(device.file(asset))) << asset.id;
}

TEST_F(SyncRunTest, FailuresKeepTheirCausesAndWrapAssetTransfers) {
    auto item = capture(device, "with file", {text_draft("a.txt", "hello")});
    backend.fail_next.emplace("upload_asset", Error("sync_unauthorized: sync endpoint sync-asset-put returned 401"));
    auto failed = run_sync_once(device.store(), backend);
    ASSERT_FALSE(failed);
    // The chain runs from the outermost cause inwards: the transfer step names the asset, and the
    // backend's own message follows unchanged.
    EXPECT_EQ(failed.error().chain(),
              (std::vector<std::string>{"upload sync asset " + item.assets[0].id,
                                        "sync_unauthorized: sync endpoint sync-asset-put returned 401"}));
    EXPECT_EQ(device.key("device_id"), "device_1") << "kept after the bootstrap";
}

TEST_F(SyncRunTest, DeleteEventsCarryNoFilesAndAckIsSentWhenNothingMoved) {
    pass(device, backend);
    Device other(make_dir("b"));
    testing::FakeSyncBackend other_backend(vault);
    pass(other, other_backend);
    auto item = capture(other, "gone");
    ASSERT_TRUE(delete_item_in_store(other.store(), item.id));
    pass(other, other_backend);
    // A delete whose payload happens to name assets moves no file.
    for (auto& event : vault->events) {
        if (event.op_type != "item.delete") continue;
        // The payload is changed inside the vault, after the push, because the deleting device
        // does not write such a list itself. A pull that took the list at its word would ask for
        // file "x", and that call would show up below.
        auto payload = *event.payload.parse();
        payload["assets"] = nlohmann::json::array({{{"id", "x"}}});
        event.payload = json::JsonValueText(payload);
    }

    backend.calls.clear();
    pass(device, backend);
    EXPECT_EQ(backend.calls, (Calls{"bootstrap", "pull_events", "ack"}));
    EXPECT_EQ(device.rows("select status from items")[0][0], "deleted");
}

TEST_F(SyncRunTest, TwoDevicesConverge) {
    auto space = *create_space_in_store(device.store(), "Work", "space_type_other");
    auto a1 = capture(device, "first", {text_draft("a.txt", "alpha")});
    pass(device, backend);
    Device other(make_dir("b"));
    testing::FakeSyncBackend other_backend(vault);
    pass(other, other_backend);

    // Both devices now change the same item without having seen each other's work: one edits the
    // body and the star, the other moves the item to a space and archives that space. The changes
    // touch different fields, so both sets can survive.
    ASSERT_TRUE(update_item_body_in_store(other.store(), a1.id, "first, edited"));
    ASSERT_TRUE(set_item_starred_in_store(other.store(), a1.id, true));
    auto b1 = capture(other, "from b", {text_draft("b.txt", "beta")});
    ASSERT_TRUE(update_item_space_in_store(device.store(), a1.id, space.id));
    ASSERT_TRUE(archive_space_in_store(device.store(), space.id));
    // Three passes are needed. The first sends this device's changes, the second brings them to
    // the other device and sends that one's own, and the third fetches those here.
    pass(device, backend);
    pass(other, other_backend);
    pass(device, backend);
    EXPECT_EQ(device.content(), other.content());
    EXPECT_TRUE(std::filesystem::exists(device.file(b1.assets[0])));
    // Equal content alone would also hold if both devices had lost the edit, so the body is
    // checked by value.
    EXPECT_EQ(device.rows("select body from items where id = '" + a1.id + "'")[0][0], "first, edited");
}

// Files are fetched without the asset guard: a store open (whose orphan
// clean-up takes the guard) finishes while a download is under way, and
// neither removes the files fetched so far nor those of the page once applied.
TEST_F(SyncRunTest, DownloadsHoldNoGuardAndTheirFilesSurviveACleanUp) {
    pass(device, backend);
    Device other(make_dir("b"));
    testing::FakeSyncBackend other_backend(vault);
    pass(other, other_backend);
    auto first = capture(other, "one", {text_draft("1.txt", "one")});
    auto second = capture(other, "two", {text_draft("2.txt", "two")});
    pass(other, other_backend);
    capture(device, "own file", {text_draft("own.txt", "own")});  // an area for the clean-up to walk

    // Lives outside the hook because the destructor of a future from std::async waits for its
    // task. Inside the hook, that wait would defeat the time limit when a guard is held.
    std::future<void> cleanup;
    backend.on_download = [&](const ItemAsset& asset) {
        // Waits for the second file, so that the first has already been fetched but no row names
        // it yet, which is when a clean-up could take it for an orphan.
        if (asset.id != second.assets[0].id) return;
        cleanup = std::async(std::launch::async, [&] {
            auto store = open_local_store_at(device.path());  // its open runs the clean-up too
            ASSERT_TRUE(store) << store.error().joined();
            ASSERT_TRUE(cleanup_orphan_item_asset_files(*store));
        });
        // Bounded, not timed: a guard held here would keep the clean-up waiting this long.
        EXPECT_EQ(cleanup.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    };
    pass(device, backend);
    // Waits for the task and passes on any exception it threw.
    cleanup.get();
    EXPECT_TRUE(std::filesystem::exists(device.file(first.assets[0])));
    EXPECT_TRUE(std::filesystem::exists(device.file(second.assets[0])));
    // Opening the store once more runs the clean-up after the page was applied, which covers the
    // second half of the promise: files in their final place stay there.
    auto again = open_local_store_at(device.path());
    ASSERT_TRUE(again);
    EXPECT_TRUE(std::filesystem::exists(device.file(second.assets[0])));
}

// A sign-out, and a sign-in as another account, while a pass downloads: the
// pass writes nothing more and fails; the next pass is the new account's
// first and brings its vault.
TEST_F(SyncRunTest, ASignOutDuringAPassEndsItAndTheNextAccountStartsAfresh) {
    Device other(make_dir("b"));
    testing::FakeSyncBackend other_backend(vault);
    auto item = capture(other, "old account's", {text_draft("1.txt", "one")});
    pass(other, other_backend);
    // These come after the snapshot was uploaded, so the old vault ends with four events, of which
    // only the first names a file.
    for (int i = 0; i < 3; ++i) capture(other, "more " + std::to_string(i));
    pass(other, other_backend);

    auto new_vault = std::make_shared<testing::FakeVault>();
    Device new_account(make_dir("c"));
    testing::FakeSyncBackend new_backend(new_vault);
    // Passing before the capture leaves the new vault with an empty snapshot and, after the next
    // pass, a single event. The new item can thus reach the device only through the pull.
    pass(new_account, new_backend);
    capture(new_account, "new account's");
    pass(new_account, new_backend);

    // Fires during the download for the snapshot, when the device id of user_1 is already stored
    // but no item has been applied.
    backend.on_download = [&](const ItemAsset&) {
        ASSERT_TRUE(clear_sync_account(device.store()));
        ASSERT_TRUE(set_sync_account(device.store(), SyncAccount{"global", "user_2", std::nullopt}));
    };
    auto failed = run_sync_once(device.store(), backend);
    EXPECT_EQ(marlinde::testing::failure(failed), "Cloud Sync was signed out during the run");
    EXPECT_TRUE(failed.error().is(ErrorKind::SignInChanged));
    EXPECT_EQ(backend.calls, (Calls{"bootstrap", "download_asset"})) << "nothing after the download";
    EXPECT_EQ(device.key("user_id"), "user_2");
    // The old device id and cursor are gone and the running pass did not write them back, so the
    // next pass registers from the beginning.
    EXPECT_EQ(device.key("device_id"), "<none>");
    EXPECT_EQ(device.key("last_pulled_server_seq"), "<none>");
    EXPECT_EQ(device.rows("select count(*) from items")[0][0], "0");
    EXPECT_FALSE(std::filesystem::exists(device.file(item.assets[0])));

    auto status = pass(device, new_backend);
    EXPECT_EQ(status.state, "synced");
    // The new vault has one event against four in the old one, so a cursor carried over from the
    // old account would show here.
    EXPECT_EQ(status.last_pulled_server_seq, 1);
    EXPECT_EQ(device.rows("select body from items")[0][0], "new account's");
}

}  // namespace
}  // namespace marlinde::sync
