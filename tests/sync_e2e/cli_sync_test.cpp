// `marlinde sync run-once` as a user runs it: a profile signed in through the
// keyring syncs from the command line; a pass killed at any point is resumed
// by the next one without lost or doubled events.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "cli/cli_run.hpp"
#include "core/store_facade/items/capture.hpp"
#include "cut_short_auth.hpp"
#include "support/spawn_process.hpp"
#include "sync/token_store/token_store.hpp"
#include "sync_device.hpp"

extern char** environ;

namespace marlinde::sync_e2e {
namespace {

class CliSyncTest : public SyncE2eTest {
protected:
    cli_test::Env env() const {
        cli_test::Env out;
        for (const auto& [name, value] : sync_env()) out[name] = value;
        return out;
    }
    cli_test::RunResult run_once(SyncDevice& d, cli_test::Env extra = {}) {
        auto vars = env();
        for (auto& [k, v] : extra) vars[k] = v;
        return cli_test::run_marlinde({"sync", "run-once", "--db", d.db().string()}, vars, tmp.path());
    }
};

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
}

}  // namespace
}  // namespace marlinde::sync_e2e
