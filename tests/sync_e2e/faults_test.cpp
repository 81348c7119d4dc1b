// Every fault switch of the test backend once, against the real HTTP client:
// each fails with its message (or, for partial acknowledgements, leaves the
// rest pending) and changes nothing it should not.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "core/store_facade/items/capture.hpp"
#include "core/testing/eventually.hpp"
#include "net/curl_http_transport.hpp"
#include "sync/backend_http/sync_http_backend.hpp"
#include "sync/sync_classification.hpp"
#include "sync/sync_runner/run_loop.hpp"
#include "sync/sync_runner/transfer/assets.hpp"
#include "sync_device.hpp"

namespace marlinde::sync_e2e {
namespace {

using sync_backend::Fault;
using sync_backend::FaultKind;

// Runs real sync passes through the curl transport against the test backend, with one fault
// switched on at a time. The tests add a fault to the backend, call pass() for a device, then
// compare the device's rows, files and error text with what they read before. The helpers here
// build the client for one pass and read the state that a failed pass must leave alone.
class FaultsTest : public SyncE2eTest {
protected:
    // A backend with fresh tokens, its head limit shortened for the slow reply.
    sync::SyncHttpBackend http(std::chrono::milliseconds head = std::chrono::seconds(45)) {
        auto tokens = backend->sign_in(email, password);
        auto transport = net::make_curl_http_transport();
        EXPECT_TRUE(tokens && transport);
        // The limit has to be set before the client is moved into the backend. Each call builds a
        // new client, so a shortened limit lasts for one pass and does not reach the next case.
        auto client = sync::sync_http_client_over(std::move(*transport));
        client.limits.head = head;
        return sync::SyncHttpBackend(backend->api_base_url(), tokens->access_token, std::move(client));
    }
    // Returns the Result instead of asserting success, so a test can look at the error of a pass
    // that is meant to fail. The backend object lives only for this one pass.
    Result<SyncStatus> pass(SyncDevice& d, std::chrono::milliseconds head = std::chrono::seconds(45)) {
        auto b = http(head);
        return sync::run_sync_once(d.store(), b);
    }
    // The sync_state rows are appended after the op_log rows, so back() is a sync_state row as
    // long as one exists. Acknowledgements that change op_log rows therefore do not disturb a
    // comparison of back().
    std::vector<std::vector<std::string>> journal_and_cursor(SyncDevice& d) {
        auto rows = d.rows("select id, sync_status, server_seq from op_log order by rowid");
        for (auto& r : d.rows("select key, value from sync_state where key in ('last_pulled_server_seq', "
                              "'last_sync_at') order by key"))
            rows.push_back(r);
        return rows;
    }
    std::size_t files_under(SyncDevice& d) {
        auto root = d.db().parent_path() / "assets";
        // recursive_directory_iterator throws on a missing directory, and a device that has stored
        // no file may not have this one. Folders are not counted, only regular files.
        if (!fs::exists(root)) return 0;
        std::size_t n = 0;
        for (auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) ++n;
        return n;
    }
};

TEST_F(FaultsTest, EachFaultFailsThePassWithItsMessageAndKeepsTheState) {
    auto a = device("a");
    auto b = device("b");
    // Both devices sync once before anything is captured, so what a captures next is still
    // unpulled on b when the cases start.
    ASSERT_TRUE(pass(*a));
    ASSERT_TRUE(pass(*b));
    // Remote events with files for b to pull, and a pending entry of b's own.
    ASSERT_TRUE(capture_item_in_store(a->store(), "two files", std::nullopt, std::nullopt, "test",
                                      {file_draft("1.bin", '1'), file_draft("2.bin", '2')}));
    ASSERT_TRUE(pass(*a));
    ASSERT_TRUE(capture_item_in_store(b->store(), "b pending", std::nullopt, std::nullopt, "test", {}));

    struct Case {
        const char* label;
        Fault fault;
        std::string message;  // the outermost message
        sync::SyncFailureGroup group;
        std::chrono::milliseconds head{45000};
    };
    // A failing pass must apply nothing, so a's events are still waiting when the next case runs
    // and one device serves the whole table. The 503 case sets no body, which is why its message
    // ends right after the colon and space.
    const Case cases[] = {
        // First: the only case that meets b's pending entry unpushed.
        {"403",
         {.route = "sync-push", .status = 403, .body = "sync_unauthorized"},
         "sync endpoint sync-push returned 403 Forbidden: sync_unauthorized",
         sync::SyncFailureGroup::Other},
        {"401",
         {.route = "sync-pull", .status = 401, .body = "expired"},
         "sync_unauthorized: sync endpoint sync-pull returned 401 Unauthorized: expired",
         sync::SyncFailureGroup::Other},
        {"429",
         {.route = "sync-bootstrap", .status = 429, .body = "slow down"},
         "sync endpoint sync-bootstrap returned 429 Too Many Requests: slow down",
         sync::SyncFailureGroup::TemporarilyUnavailable},
        {"503",
         {.route = "sync-pull", .status = 503},
         "sync endpoint sync-pull returned 503 Service Unavailable: ",
         sync::SyncFailureGroup::TemporarilyUnavailable},
        {"599",
         {.route = "sync-pull", .status = 599, .body = "odd"},
         "sync endpoint sync-pull returned 599 <unknown status code>: odd",
         sync::SyncFailureGroup::Other},
        {"empty 2xx body",
         {.route = "sync-pull", .kind = FaultKind::EmptyBody},
         "decode sync endpoint sync-pull",
         sync::SyncFailureGroup::Other},
        {"trailing data",
         {.route = "sync-pull", .kind = FaultKind::TrailingData},
         "decode sync endpoint sync-pull",
         sync::SyncFailureGroup::Other},
        {"a page that goes back",
         {.kind = FaultKind::NoProgress},
         "Cloud Sync server error: the server sent server seq ",
         sync::SyncFailureGroup::Other},
        {"slower than the limit",
         {.route = "sync-pull", .kind = FaultKind::Slow, .delay = std::chrono::minutes(2)},
         "call sync endpoint sync-pull",
         sync::SyncFailureGroup::Offline,
         std::chrono::milliseconds(500)},
    };
    // Only the slow case changes the head limit: 500 ms against a reply delayed by two minutes, so
    // the client gives up long before the server answers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto before = journal_and_cursor(*b);
        auto items_before = b->rows("select id from items order by id");
        ASSERT_TRUE(backend->add_fault(c.fault));
        auto failed = pass(*b, c.head);
        // Cleared before the assertions, so a fault that was not used up cannot leak into the next
        // case or into the final pass.
        backend->clear_faults();
        ASSERT_FALSE(failed);
        // A substring search, because some messages go on with a value the table leaves out, such
        // as the number after "the server sent server seq ".
        EXPECT_NE(failed.error().message().find(c.message), std::string::npos) << failed.error().joined();
        // The group is worked out from the joined text of the whole error chain, so rewording an
        // inner error can change it even when the outermost message stays the same.
        EXPECT_EQ(sync::classify_sync_error_text(failed.error().joined()), c.group) << failed.error().joined();
        // Pushes may have been acknowledged before the fault; nothing was pulled or applied.
        auto after = journal_and_cursor(*b);
        EXPECT_EQ(after.back(), before.back()) << "cursor";
        EXPECT_EQ(b->rows("select id from items order by id").size(), items_before.size());
        // b's own pending item has no attachment, so a file found here could only come from a's
        // two.
        EXPECT_EQ(files_under(*b), 0u) << "no file left unregistered";
    }
    // With no fault left, the same device must catch up without any repair. The lambda below syncs
    // a first, since a has yet to pull b's pending item before the contents can match.
    auto ok = pass(*b);
    ASSERT_TRUE(ok) << ok.error().joined();
    EXPECT_EQ(b->content(), [&] {
        auto synced = pass(*a);
        EXPECT_TRUE(synced);
        return a->content();
    }());
}

// A page's files come a few at a time, each on a connection of its own: the
// held replies show how many requests wait on the server at once.
TEST_F(FaultsTest, FilesAreFetchedAFewAtATime) {
    auto a = device("a");
    std::vector<DecodedCaptureAssetDraft> drafts;
    // Six files, "1.bin" to "6.bin". There must be at least kConcurrentAssetDownloads of them, or
    // the number of held requests could not reach the limit.
    for (char c = '1'; c <= '6'; ++c) drafts.push_back(file_draft(std::string(1, c) + ".bin", c));
    ASSERT_TRUE(capture_item_in_store(a->store(), "six files", std::nullopt, std::nullopt, "test", drafts));
    sync(*a);

    auto b = device("b");
    ASSERT_TRUE(backend->add_fault({.route = "sync-asset-get", .kind = FaultKind::Hold, .times = 0}));
    std::atomic<bool> done = false;
    // The sync needs its own thread because it blocks on the held replies until this thread
    // releases them. The jthread is declared after the flag and the device it uses, so it is
    // joined before they are destroyed.
    std::jthread run([&] {
        sync(*b);
        done = true;
    });
    EXPECT_TRUE(marlinde::testing::eventually(
        [&] { return backend->held("sync-asset-get") == sync::kConcurrentAssetDownloads; }));
    std::size_t most = 0;
    // Sampled before each release, so a client that opened more requests than the limit would
    // raise the maximum. The short sleep gives the next downloads time to arrive.
    while (!done) {
        most = std::max(most, backend->held("sync-asset-get"));
        backend->release_held();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(most, sync::kConcurrentAssetDownloads);
    EXPECT_EQ(b->content(), a->content());
}

TEST_F(FaultsTest, PartialAcknowledgementsLeaveTheRestPendingWithoutDuplicates) {
    auto a = device("a");
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(
            capture_item_in_store(a->store(), "item " + std::to_string(i), std::nullopt, std::nullopt, "t", {}));
    // One acknowledgement out of four leaves 4 - 1 = 3 entries pending, and the pass still counts
    // as a success.
    ASSERT_TRUE(backend->add_fault({.kind = FaultKind::PartialAcks, .acks_kept = 1}));
    auto first = pass(*a);
    ASSERT_TRUE(first) << first.error().joined();
    EXPECT_EQ(first->pending_count, 3);
    auto second = pass(*a);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pending_count, 0);
    // The second pass sends the three unacknowledged entries again. Had the server stored all four
    // at first and taken the repeats as new, there would be 4 + 3 = 7 events.
    EXPECT_EQ(backend->vault(user_id)->events.size(), 4u);
    // count(distinct) skips nulls, so 4 means that no entry lacks a server_seq and that no two
    // share one.
    EXPECT_EQ(a->text("select count(distinct server_seq) from op_log"), "4");
}

}  // namespace
}  // namespace marlinde::sync_e2e
