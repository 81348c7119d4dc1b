/*
 * Runs profiles against a backend started for each test, with the process environment directing
 * Cloud Sync to it. SetUp must come first, since signing in, adding users and building the
 * environment all go through the backend. A profile is then opened on its own database, signed in
 * with tokens from the backend, and synced either in this process or by a child process given the
 * same variables. Tokens live in the keyring, outside the test's temporary directory, so TearDown
 * removes them by user id.
 */
#include "sync_device.hpp"

#include <cstdlib>

#include "commands/application/sync_pass.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/sql_probe.hpp"
#include "sync/token_store/session.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::sync_e2e {

DecodedCaptureAssetDraft file_draft(const std::string& name, char fill) {
    DecodedCaptureAssetDraft draft;
    draft.original_filename = name;
    draft.mime_type = "application/octet-stream";
    draft.bytes.assign(4096, static_cast<std::uint8_t>(fill));
    return draft;
}

SyncDevice::SyncDevice(fs::path dir) : db_(dir / "marlinde.sqlite") { reopen(); }

// The new store is opened before the old one is replaced, so a failed open throws and leaves
// store_ as it was.
void SyncDevice::reopen() {
    auto opened = open_local_store_at(db_);
    if (!opened) throw std::runtime_error(opened.error().joined());
    store_ = std::make_unique<LocalStore>(std::move(*opened));
}

// Needs an open store: after close() store_ is null until reopen(). The lock is held until the
// rows have been read.
std::vector<std::vector<std::string>> SyncDevice::rows(const std::string& sql) {
    auto db = *store_->lock();
    return marlinde::testing::SqlProbe(*db).rows(sql);
}

void SyncDevice::exec(const std::string& sql) {
    auto db = *store_->lock();
    marlinde::testing::SqlProbe(*db).exec(sql);
}

// Returns the first column of the first row and ignores the rest, so a query should select one
// value.
std::string SyncDevice::text(const std::string& sql) {
    auto found = rows(sql);
    return found.empty() ? "<none>" : found[0][0];
}

// Each query is ordered by id and the tables follow in a fixed order, so two profiles with the
// same records compare equal whatever order the records arrived in.
std::vector<std::vector<std::string>> SyncDevice::content() {
    auto all = rows(
        "select id, body, status, kind, queue_id, space_id, sort_key, starred_at, deleted_at "
        "from items order by id");
    for (auto& r : rows("select id, name, status, space_type_id, archived_at from spaces order by id"))
        all.push_back(r);
    for (auto& r : rows("select id, name, status, sort_order from space_types order by id")) all.push_back(r);
    for (auto& r : rows("select id, item_id, relative_path, sha256, size_bytes from item_assets order by id"))
        all.push_back(r);
    return all;
}

void SyncE2eTest::SetUp() {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through tests/support/with_keyring";
    auto started = sync_backend::start_backend_with_user(email, password);
    ASSERT_TRUE(started) << started.error().joined();
    backend = std::move(started->backend);
    user_id = started->user_id;
    // Comes last because sync_env() asks the running backend for its values.
    for (const auto& [name, value] : sync_env()) ::setenv(name.c_str(), value.c_str(), 1);
}

// Results are discarded because a test may already have signed an account out.
void SyncE2eTest::TearDown() {
    (void)sync::delete_sync_token(user_id);
    for (const auto& other : other_users) (void)sync::delete_sync_token(other);
    for (const auto& [name, value] : sync_env()) ::unsetenv(name.c_str());
}

std::vector<std::pair<std::string, std::string>> SyncE2eTest::sync_env() const {
    return backend->cloud_sync_environment();
}

std::unique_ptr<SyncDevice> SyncE2eTest::device(const std::string& name) {
    fs::create_directories(tmp / name);
    auto made = std::make_unique<SyncDevice>(tmp / name);
    // An ASSERT in sign_in leaves only sign_in: the failure is recorded, but the device is still
    // returned.
    sign_in(*made);
    return made;
}

std::string SyncE2eTest::add_user(const std::string& other_email) {
    auto created = backend->create_user(other_email, password);
    // Throws because gtest's ASSERT macros cannot be used in a function that returns a value.
    if (!created) throw std::runtime_error(created.error().joined());
    other_users.push_back(*created);
    return *created;
}

void SyncE2eTest::sign_in(SyncDevice& device) { sign_in(device, email, user_id); }

void SyncE2eTest::sign_in(SyncDevice& device, const std::string& account_email, const std::string& id) {
    auto tokens = backend->sign_in(account_email, password);
    ASSERT_TRUE(tokens) << tokens.error().joined();
    sync::SecretServiceTokenStore keyring;
    auto status = sync::apply_sync_session(
        device.store(), keyring, sync::SyncSession{tokens->access_token, tokens->refresh_token, id, account_email});
    ASSERT_TRUE(status) << status.error().joined();
    // Applying the session can succeed and still report a profile that is not signed in, so both
    // are checked.
    ASSERT_TRUE(status->signed_in) << status->message;
}

cli_test::Env SyncE2eTest::env() const {
    cli_test::Env out;
    for (const auto& [name, value] : sync_env()) out[name] = value;
    return out;
}

cli_test::RunResult SyncE2eTest::run_once(SyncDevice& device, cli_test::Env extra) {
    auto vars = env();
    // Entries in extra replace the backend's values of the same name.
    for (auto& [name, value] : extra) vars[name] = value;
    return cli_test::run_marlinde({"sync", "run-once", "--db", device.db().string()}, vars, tmp.path());
}

SyncStatus SyncE2eTest::sync(SyncDevice& device) {
    auto status = application::execute_sync_pass(device.store(), services, "sync_run_once");
    EXPECT_TRUE(status) << status.error().joined();
    // After an error the caller gets a default status and runs on. A pass that ends in state
    // "error" is no failure here, so callers check the state themselves.
    return status ? *status : SyncStatus{};
}

}  // namespace marlinde::sync_e2e
