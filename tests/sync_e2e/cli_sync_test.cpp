// `marlinde sync run-once` as a user runs it: a profile signed in through the
// keyring syncs from the command line; a pass killed at any point is resumed
// by the next one without lost or doubled events.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "cli/cli_run.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/mutation.hpp"
#include "core/testing/eventually.hpp"
#include "cut_short_auth.hpp"
#include "support/spawn_process.hpp"
#include "sync/token_store/token_store.hpp"
#include "sync_device.hpp"

extern char** environ;

namespace marlinde::sync_e2e {
namespace {

class CliSyncTest : public SyncE2eTest {};

TEST_F(CliSyncTest, RunOncePrintsTheStatusAfterThePass) {
    auto a = device("a");
    ASSERT_TRUE(capture_item_in_store(a->store(), "from the terminal", std::nullopt, std::nullopt, "cli", {}));
    a->close();
    auto r = run_once(*a);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto status = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(status.at("state"), "synced");
    EXPECT_EQ(status.at("pendingCount"), 0);
    EXPECT_EQ(status.at("userId"), user_id);
    EXPECT_EQ(status.begin().key(), "enabled");
    EXPECT_EQ(backend->vault(user_id)->events.size(), 1u);
}

TEST_F(CliSyncTest, RunOnceFailuresAreOneLineOfText) {
    auto a = device("a");
    a->close();
    // No Secret Service reachable: a clear error, never a plain-text fallback.
    auto no_keyring = run_once(*a, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    EXPECT_EQ(no_keyring.status, 1);
    EXPECT_EQ(no_keyring.out, "");
    EXPECT_TRUE(no_keyring.err.starts_with("Error: open operating system credential store: ")) << no_keyring.err;

    auto unconfigured = cli_test::run_marlinde({"sync", "run-once", "--db", a->db().string()},
                                               {{"MARLINDE_PROFILE", "work"}}, tmp.path());
    EXPECT_EQ(unconfigured.err, "Error: Cloud Sync is not configured for this build or profile\n");

    auto fresh_db = (tmp / "fresh.sqlite").string();
    auto signed_out = cli_test::run_marlinde({"sync", "run-once", "--db", fresh_db}, env(), tmp.path());
    EXPECT_EQ(signed_out.status, 1);
    EXPECT_EQ(signed_out.err, "Error: sign in before running Cloud Sync\n");

    ASSERT_TRUE(backend->add_fault({.route = "sync-bootstrap", .status = 503, .body = "down"}));
    auto down = run_once(*a);
    EXPECT_EQ(down.err, "Error: sync endpoint sync-bootstrap returned 503 Service Unavailable: down\n");

    // A body of 5 MiB: the line keeps the message's first 2,000 characters.
    ASSERT_TRUE(backend->add_fault({.route = "sync-bootstrap", .status = 403, .body = std::string(5 << 20, 'x')}));
    auto refused = run_once(*a);
    const std::string head = "sync endpoint sync-bootstrap returned 403 Forbidden: ";
    EXPECT_EQ(refused.err, "Error: " + head + std::string(2000 - head.size(), 'x') + "\u2026\n");
}

// `marlinde sync run-once` whose token refresh meets a reply cut short or a
// connection closed without one: an offline failure that leaves the profile
// signed in with its tokens, and the next run refreshes and syncs.
TEST_F(CliSyncTest, ARefreshCutShortLeavesTheProfileSignedIn) {
    auto a = device("a");
    ASSERT_EQ(sync(*a).state, "synced");
    a->close();
    for (const auto& [label, reply] : cut_short_refresh_replies()) {
        SCOPED_TRACE(label);
        backend->revoke_access_tokens(user_id);
        const auto tokens = *sync::load_sync_token(user_id);
        CutShortAuthService auth(reply);
        auto cut = run_once(*a, {{"MARLINDE_SUPABASE_URL", auth.url()}});
        EXPECT_EQ(cut.status, 1);
        EXPECT_TRUE(cut.err.starts_with("Error: ")) << cut.err;
        EXPECT_NE(cut.err.find("connection reset"), std::string::npos) << cut.err;

        auto status = cli_test::run_marlinde({"sync", "status", "--db", a->db().string()}, env(), tmp.path());
        ASSERT_EQ(status.status, 0) << status.err;
        auto json = nlohmann::ordered_json::parse(status.out);
        EXPECT_EQ(json.at("signedIn"), true) << status.out;
        EXPECT_EQ(json.at("enabled"), true) << status.out;
        EXPECT_EQ(json.at("userId"), user_id) << status.out;
        EXPECT_EQ(*sync::load_sync_token(user_id), tokens);

        auto next = run_once(*a);
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(nlohmann::ordered_json::parse(next.out).at("state"), "synced") << next.out;
        EXPECT_NE(*sync::load_sync_token(user_id), tokens) << "refreshed";
    }
}

TEST_F(CliSyncTest, BackupImportDeletesTheSignedInAccountsTokenEntry) {
    auto a = device("a");
    ASSERT_EQ(sync(*a).state, "synced");
    a->close();
    auto archive = (tmp / "before.zip").string();
    auto exported =
        cli_test::run_marlinde({"backup", "export", "--db", a->db().string(), "--output", archive}, env(), tmp.path());
    ASSERT_EQ(exported.status, 0) << exported.err;
    ASSERT_TRUE(*sync::load_sync_token(user_id));

    auto imported = cli_test::run_marlinde(
        {"backup", "import", "--db", a->db().string(), "--input", archive, "--confirm-replace"}, env(), tmp.path());
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(*sync::load_sync_token(user_id), std::nullopt);
    auto status = cli_test::run_marlinde({"sync", "status", "--db", a->db().string()}, env(), tmp.path());
    EXPECT_EQ(nlohmann::ordered_json::parse(status.out).at("state"), "signed_out");
}

std::size_t staging_folders(SyncDevice& d) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(d.db().parent_path()))
        n += entry.path().filename().native().starts_with(".marlinde-sync-staging-");
    return n;
}

pid_t spawn_run_once(const std::string& db, const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    for (const auto& [k, v] : extra) env_text.push_back(k + "=" + v);
    return test_support::spawn_process({MARLINDE_BINARY, "sync", "run-once", "--db", db}, std::move(env_text), true);
}

DecodedCaptureAssetDraft file_draft(int n) {
    DecodedCaptureAssetDraft draft;
    draft.original_filename = "f" + std::to_string(n) + ".bin";
    draft.mime_type = "application/octet-stream";
    draft.bytes.assign(20000 + n, static_cast<std::uint8_t>(n));
    return draft;
}

TEST_F(CliSyncTest, PassesKilledAtRandomPointsAreResumedByACleanPass) {
    ASSERT_TRUE(backend->set_page_size(7));
    auto a = device("a");
    auto b = device("b");
    ASSERT_EQ(sync(*b).state, "synced");  // b joins before a's data exists: it pulls events, not a snapshot
    for (int i = 0; i < 60; ++i) {
        std::vector<DecodedCaptureAssetDraft> drafts;
        if (i % 6 == 0) drafts.push_back(file_draft(i));
        ASSERT_TRUE(
            capture_item_in_store(a->store(), "item " + std::to_string(i), std::nullopt, std::nullopt, "t", drafts));
    }
    a->close();
    b->close();

    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delay_ms(0, 400);
    for (int round = 0; round < 8; ++round) {
        for (SyncDevice* d : {a.get(), b.get()}) {
            pid_t pid = spawn_run_once(d->db().string(), sync_env());
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    for (SyncDevice* d : {a.get(), b.get(), a.get(), b.get()}) {
        auto r = run_once(*d);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    a->reopen();
    b->reopen();
    EXPECT_EQ(a->content(), b->content());
    EXPECT_EQ(b->text("select count(*) from items"), "60");
    EXPECT_EQ(a->text("select count(*) from op_log where sync_status = 'pending'"), "0");
    auto vault = backend->vault(user_id);
    ASSERT_TRUE(vault);
    EXPECT_EQ(vault->events.size(), 60u) << "no event pushed twice";
    for (const auto& row : b->rows("select relative_path, size_bytes from item_assets")) {
        auto path = b->db().parent_path() / row[0];
        ASSERT_TRUE(fs::exists(path)) << row[0];
        EXPECT_EQ(std::to_string(fs::file_size(path)), row[1]);
    }
    EXPECT_EQ(b->text("select value from sync_state where key = 'last_pulled_server_seq'"),
              std::to_string(vault->latest_server_seq));
    EXPECT_EQ(staging_folders(*b), 0u) << "the killed passes' staging is gone";
}

// The server sends again what the profile applied already, or goes back
// below its cursor: what the profile read is skipped with nothing undone,
// and the same pass applies what lies beyond.
TEST_F(CliSyncTest, ReplayedAndBackwardPagesUndoNothing) {
    auto a = device("a");
    auto b = device("b");
    auto item = capture_item_in_store(a->store(), "first", std::nullopt, std::nullopt, "t", {});
    ASSERT_TRUE(item);
    ASSERT_EQ(sync(*a).state, "synced");  // 1: the item
    for (const char* body : {"edited once", "edited twice"}) {
        ASSERT_TRUE(update_item_body_in_store(a->store(), item->id, body));  // 2, 3
        ASSERT_EQ(sync(*a).state, "synced");
    }
    ASSERT_EQ(sync(*b).state, "synced");
    ASSERT_EQ(b->text("select body from items where id = '" + item->id + "'"), "edited twice");
    b->close();

    struct Case {
        const char* label;
        std::int64_t rewind;
        std::size_t page_size;
        bool new_item;  // an item of a later event, on the page beside the old ones
    };
    const Case cases[] = {
        {"the last page again", 2, 1, false},
        {"a page from before the cursor", 3, 2, false},
        {"a page reaching back and forth", 2, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string later_id;
        if (c.new_item) {
            auto later = capture_item_in_store(a->store(), "later", std::nullopt, std::nullopt, "t", {});
            ASSERT_TRUE(later);
            later_id = later->id;
            ASSERT_EQ(sync(*a).state, "synced");
        }
        ASSERT_TRUE(backend->set_page_size(c.page_size));
        ASSERT_TRUE(backend->add_fault({.kind = sync_backend::FaultKind::Rewind, .rewind = c.rewind}));
        auto r = run_once(*b);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(nlohmann::ordered_json::parse(r.out).at("state"), "synced");
        b->reopen();
        EXPECT_EQ(b->text("select body from items where id = '" + item->id + "'"), "edited twice");
        if (c.new_item) {
            EXPECT_EQ(b->text("select body from items where id = '" + later_id + "'"), "later");
        }
        EXPECT_EQ(b->text("select value from sync_state where key = 'last_pulled_server_seq'"),
                  std::to_string(backend->vault(user_id)->latest_server_seq));
        b->close();
    }
}

// A first pass whose snapshot could not be taken whole, because a file
// failed to come or the pass was killed while files came, is completed by
// the next.
TEST_F(CliSyncTest, ABootstrapCutShortIsCompletedByTheNextPass) {
    auto a = device("a");
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(capture_item_in_store(a->store(), "item " + std::to_string(i), std::nullopt, std::nullopt, "t",
                                          {file_draft(i)}));
    ASSERT_EQ(sync(*a).state, "synced");

    auto b = device("b");
    b->close();
    ASSERT_TRUE(backend->add_fault({.route = "sync-asset-get", .status = 503, .body = "busy"}));
    // The item whose file failed waits for it; the others land.
    auto waited = run_once(*b);
    ASSERT_EQ(waited.status, 0) << waited.err;
    // The snapshot's item, and its create that the pull brought after it.
    EXPECT_EQ(nlohmann::json::parse(waited.out).at("message"),
              "Synced; 2 change(s) from other devices wait for their files")
        << waited.out;
    auto completed = run_once(*b);
    ASSERT_EQ(completed.status, 0) << completed.err;
    b->reopen();
    EXPECT_EQ(b->text("select count(*) from items"), "4");
    EXPECT_EQ(b->content(), a->content());

    // Killed while the snapshot's files come: the next pass takes the snapshot and the staging left behind goes.
    auto c = device("c");
    c->close();
    // The first file comes (a fault that changes nothing), the second is held.
    ASSERT_TRUE(backend->add_fault({.route = "sync-asset-get", .kind = sync_backend::FaultKind::Slow}));
    ASSERT_TRUE(backend->add_fault({.route = "sync-asset-get", .kind = sync_backend::FaultKind::Hold}));
    pid_t pid = spawn_run_once(c->db().string(), sync_env());
    ASSERT_TRUE(marlinde::testing::eventually([&] { return backend->held("sync-asset-get") > 0; }));
    EXPECT_EQ(staging_folders(*c), 1u);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    backend->release_held();
    auto resumed = run_once(*c);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    c->reopen();
    EXPECT_EQ(c->content(), a->content());
    for (const auto& row : c->rows("select relative_path from item_assets"))
        EXPECT_TRUE(fs::exists(c->db().parent_path() / row[0])) << row[0];
    EXPECT_EQ(staging_folders(*c), 0u);

    // The first device of an empty vault whose snapshot upload failed once:
    // the next pass uploads it, and a device after it takes it.
    const std::string empty_email = "empty@example.test";
    const std::string empty_user = add_user(empty_email);
    fs::create_directories(tmp / "d");
    SyncDevice d(tmp / "d");
    sign_in(d, empty_email, empty_user);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(capture_item_in_store(d.store(), "d " + std::to_string(i), std::nullopt, std::nullopt, "t",
                                          {file_draft(i)}));
    d.close();
    ASSERT_TRUE(backend->add_fault({.route = "sync-snapshot-put", .status = 503, .body = "busy"}));
    auto unsent = run_once(d);
    EXPECT_EQ(unsent.status, 1);
    EXPECT_TRUE(unsent.err.find("sync endpoint sync-snapshot-put returned 503") != std::string::npos) << unsent.err;
    auto sent = run_once(d);
    ASSERT_EQ(sent.status, 0) << sent.err;
    auto vault = backend->vault(empty_user);
    ASSERT_TRUE(vault && vault->snapshot);
    EXPECT_EQ(vault->snapshot->items.size(), 2u);
    fs::create_directories(tmp / "e");
    SyncDevice e(tmp / "e");
    sign_in(e, empty_email, empty_user);
    ASSERT_EQ(sync(e).state, "synced");
    d.reopen();
    EXPECT_EQ(e.content(), d.content());
}

// Files of a first pass come into a staging folder without the asset guard:
// a capture and a list (each opening the store, whose clean-up takes the
// guard) end while the pass is still provably fetching files, on a backend
// that takes 500 ms for each.
TEST_F(CliSyncTest, CaptureAndListDoNotWaitForAFirstPassDownloads) {
    constexpr int kFiles = 40;
    auto a = device("a");
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(capture_item_in_store(a->store(), "item " + std::to_string(i), std::nullopt, std::nullopt, "t",
                                          {file_draft(i)}));
    ASSERT_EQ(sync(*a).state, "synced");
    auto b = device("b");
    b->close();
    ASSERT_TRUE(backend->add_fault({.route = "sync-asset-get",
                                    .kind = sync_backend::FaultKind::Slow,
                                    .delay = std::chrono::milliseconds(500),
                                    .times = 0}));
    backend->clear_requests();
    auto fetched = [&] {
        std::size_t n = 0;
        for (const auto& request : backend->requests()) n += request.route == "sync-asset-get";
        return n;
    };
    auto pass = std::async(std::launch::async, [&] { return run_once(*b); });
    ASSERT_TRUE(marlinde::testing::eventually([&] { return fetched() > 0; }));

    auto capture = cli_test::run_marlinde({"capture", "--db", b->db().string(), "while", "syncing"}, env(), tmp.path());
    EXPECT_EQ(capture.status, 0) << capture.err;
    EXPECT_LT(fetched(), static_cast<std::size_t>(kFiles)) << "the capture waited for the downloads";
    auto list = cli_test::run_marlinde({"list", "--db", b->db().string()}, env(), tmp.path());
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("while syncing"), std::string::npos) << list.out;
    EXPECT_LT(fetched(), static_cast<std::size_t>(kFiles)) << "the list waited for the downloads";
    EXPECT_EQ(pass.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    auto synced = pass.get();
    ASSERT_EQ(synced.status, 0) << synced.err;
    b->reopen();
    EXPECT_EQ(b->text("select count(*) from items"), std::to_string(kFiles + 1));
    EXPECT_EQ(b->text("select count(*) from op_log where sync_status = 'pending'"), "0");
}

}  // namespace
}  // namespace marlinde::sync_e2e
