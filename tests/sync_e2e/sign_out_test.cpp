// Signing out, and in as another account, while `marlinde sync run-once`
// runs in another process: at each step of the pass the backend holds its
// reply while the account changes. The old account's pass writes nothing
// more and fails; the new account's first pass brings its whole vault.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include "commands/application/sync_steps.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/eventually.hpp"
#include "sync/token_store/session.hpp"
#include "sync/token_store/token_store.hpp"
#include "sync_device.hpp"

namespace marlinde::sync_e2e {
namespace {

using sync_backend::Fault;
using sync_backend::FaultKind;

DecodedCaptureAssetDraft file_draft(const std::string& name) {
    DecodedCaptureAssetDraft draft;
    draft.original_filename = name;
    draft.mime_type = "application/octet-stream";
    draft.bytes.assign(3000, static_cast<std::uint8_t>(name.size()));
    return draft;
}

class SignOutDuringAPassTest : public SyncE2eTest {
protected:
    void capture(SyncDevice& d, const std::string& body, bool with_file = false) {
        std::vector<DecodedCaptureAssetDraft> drafts;
        if (with_file) drafts.push_back(file_draft(body + ".bin"));
        ASSERT_TRUE(capture_item_in_store(d.store(), body, std::nullopt, std::nullopt, "test", drafts));
    }
    // Every item id the vault's snapshot and events hold.
    std::set<std::string> vault_items(const std::string& id) {
        auto vault = backend->vault(id);
        EXPECT_TRUE(vault) << vault.error().joined();
        std::set<std::string> items;
        if (vault->snapshot)
            for (const auto& item : vault->snapshot->items) items.insert(item.id);
        for (const auto& stored : vault->events)
            if (stored.event.op_type == "item.create") items.insert(stored.event.entity_id);
        return items;
    }
    std::set<std::string> profile_items(SyncDevice& d) {
        std::set<std::string> items;
        for (const auto& row : d.rows("select id from items")) items.insert(row[0]);
        return items;
    }

    struct Step {
        const char* label;
        std::string held;             // the reply held while the account changes
        bool vault_has_snapshot;      // the old account's vault was seeded before the profile's first pass
        bool bootstrapped;            // the profile synced once before the pass under test
        bool local_file;              // the profile captured an item with a file before the pass
        bool remote_changes;          // the old account's other device changed its vault before the pass
        bool signs_in_during = true;  // the new account signs in while the reply is held
    };

    // The new account's vault: three items, one with a file.
    void SetUp() override {
        SyncE2eTest::SetUp();
        new_user = add_user(new_email);
        fs::create_directories(tmp / "b-device");
        SyncDevice b(tmp / "b-device");
        sign_in(b, new_email, new_user);
        ASSERT_EQ(sync(b).state, "synced");
        capture(b, "new one", true);
        capture(b, "new two");
        capture(b, "new three");
        ASSERT_EQ(sync(b).state, "synced");
    }

    // Each step on a profile of its own, signed in to an old account of its own.
    void run_steps(std::initializer_list<Step> steps);

    const std::string new_email = "b@example.test";
    std::string new_user;
    int accounts = 0;
};

void SignOutDuringAPassTest::run_steps(std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        // The old account: a vault of its own with more events than the new
        // one, so a cursor left behind would skip the new account's events.
        const std::string old_email = "old-" + std::to_string(++accounts) + "@example.test";
        const std::string old_user = add_user(old_email);
        fs::create_directories(tmp / ("old-device-" + std::to_string(accounts)));
        SyncDevice old_device(tmp / ("old-device-" + std::to_string(accounts)));
        sign_in(old_device, old_email, old_user);
        for (int i = 0; i < 5; ++i) capture(old_device, "old " + std::to_string(i), i == 0);
        if (step.vault_has_snapshot) {
            ASSERT_EQ(sync(old_device).state, "synced");
        }

        fs::create_directories(tmp / ("profile-" + std::to_string(accounts)));
        SyncDevice profile(tmp / ("profile-" + std::to_string(accounts)));
        sign_in(profile, old_email, old_user);
        if (step.bootstrapped) {
            ASSERT_EQ(sync(profile).state, "synced");
        }
        if (step.local_file) capture(profile, "local", true);
        if (step.remote_changes) {
            capture(old_device, "old, later", true);
            ASSERT_EQ(sync(old_device).state, "synced");
        }
        profile.close();

        ASSERT_TRUE(backend->add_fault(Fault{.route = step.held, .kind = FaultKind::Hold}));
        auto pass = std::async(std::launch::async, [&] { return run_once(profile); });
        auto ended = [&] { return pass.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        ASSERT_TRUE(marlinde::testing::eventually([&] { return backend->held(step.held) > 0 || ended(); }));
        if (ended()) {
            backend->clear_faults();
            auto early = pass.get();
            FAIL() << "the pass ended before " << step.held << ": " << early.err;
        }
        {
            // What the desktop program does, on a store handle of its own.
            auto desktop = open_local_store_at(profile.db());
            ASSERT_TRUE(desktop) << desktop.error().joined();
            sync::SecretServiceTokenStore keyring;
            ASSERT_TRUE(application::execute_sync_sign_out(*desktop, keyring));
        }
        profile.reopen();
        if (step.signs_in_during) sign_in(profile, new_email, new_user);
        auto before = profile.rows("select key, value from sync_state order by key");
        profile.close();
        backend->release_held();
        auto result = pass.get();
        EXPECT_EQ(result.status, 1) << result.out;
        EXPECT_EQ(result.err, "Error: Cloud Sync was signed out during the run\n");

        profile.reopen();
        EXPECT_EQ(profile.rows("select key, value from sync_state order by key"), before) << "nothing written";
        EXPECT_EQ(*sync::load_sync_token(old_user), std::nullopt) << "the sign-out's removal stands";
        if (!step.signs_in_during) {
            EXPECT_EQ(profile.rows("select key from sync_state where key != 'items_fts_trigram_v1'"),
                      (std::vector<std::vector<std::string>>{{"region"}}));
            sign_in(profile, new_email, new_user);
        }
        EXPECT_EQ(profile.text("select value from sync_state where key = 'user_id'"), new_user);
        EXPECT_EQ(profile.text("select count(*) from sync_state where key in ('device_id', 'vault_id', "
                               "'last_pulled_server_seq', 'last_sync_at', 'bootstrap_pending')"),
                  "0");

        // The new account's first pass brings every item of its vault.
        auto status = sync(profile);
        EXPECT_EQ(status.state, "synced") << status.message;
        auto expected = vault_items(new_user);
        auto have = profile_items(profile);
        for (const auto& id : expected) EXPECT_TRUE(have.contains(id)) << id;
        EXPECT_EQ(status.last_pulled_server_seq, backend->vault(new_user)->latest_server_seq);
        for (const auto& row : profile.rows("select relative_path from item_assets"))
            EXPECT_TRUE(fs::exists(profile.db().parent_path() / row[0])) << row[0];
    }
}

TEST_F(SignOutDuringAPassTest, TheBootstrapWritesNothingForTheAccountThatLeft) {
    run_steps({
        {"bootstrap", "sync-bootstrap", true, false, false, false},
        {"snapshot download", "sync-asset-get", true, false, false, false},
        {"snapshot upload", "sync-snapshot-put", false, false, false, false},
    });
}

TEST_F(SignOutDuringAPassTest, ThePushWritesNothingForTheAccountThatLeft) {
    run_steps({
        {"file upload", "sync-asset-put", true, true, true, false},
        {"push", "sync-push", true, true, true, false},
    });
}

TEST_F(SignOutDuringAPassTest, ThePullWritesNothingForTheAccountThatLeft) {
    run_steps({
        {"pull", "sync-pull", true, true, false, true},
        {"pull download", "sync-asset-get", true, true, false, true},
        {"acknowledgement", "sync-ack", true, true, false, true},
        {"pull, signed out only", "sync-pull", true, true, false, true, false},
    });
}

}  // namespace
}  // namespace marlinde::sync_e2e
